#pragma once
// Program entry: the process's main hands over here.
int app_entry(int argc, char** argv);
