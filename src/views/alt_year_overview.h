// The whole-year overview in month strips.
#pragma once

void alt_year_overview(int key);
