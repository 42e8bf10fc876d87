// Runs the cross binutils for mkloader: argument vectors handed straight to the program (no shell
// ever sees a path), standard output optionally captured in a file.
#pragma once

#include <string>
#include <vector>

// Runs argv[0] (looked up on PATH) with argv in the folder cwd, its standard output sent to
// stdout_path (relative to cwd) unless that is empty; returns true when it exited with status 0.
// On failure, error holds one line naming the command and how it ended.
bool run_tool(const std::vector<std::string>& argv, const std::string& stdout_path,
              const std::string& cwd, std::string& error);
