// The help pages.
#pragma once

void show_main_help();
