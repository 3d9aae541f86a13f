#!/bin/sh
# Builds the database fuzz target with clang's libFuzzer and runs it.
# usage: fuzz/run.sh [SECONDS]   (default 60)
set -e
cd "$(dirname "$0")/.."
out=build/fuzz
mkdir -p "$out/corpus"
sources=$(find src -name '*.cpp' ! -name main.cpp)
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc fuzz/database_fuzz.cpp $sources \
  -o "$out/database_fuzz"
# Seed the corpus with a real first database.
build/velmora-admin init "$out/seed" >/dev/null 2>&1 && cp "$out/seed/velmora.dbf" "$out/corpus/first.dbf" || true
exec "$out/database_fuzz" -max_total_time="${1:-60}" -max_len=4096 "$out/corpus"
