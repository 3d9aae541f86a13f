// The entry editor of the day sheet.
#pragma once

int edit_entries(int key);
