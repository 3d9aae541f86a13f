// The half-year overview.
#pragma once

void year_overview();
