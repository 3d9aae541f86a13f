// The new date dialog.
#pragma once

void new_date_dialog();
