// Independent checks for the reliability suites: snapshots of everything around a game
// and a check of a game folder against its index, made with std::filesystem, the test
// support's host facts and the index library, never with the engine's comparison code (the target-against-source comparison
// is support/tree_compare.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/host_facts.h"

namespace reliability {

// Type, size, mode, times, extended attribute, content digest (or link text) of every
// entry below `root` except those below one of `left_out` (host paths). Links are not
// followed.
using Snapshot = std::map<std::string, std::string>;
Snapshot TakeSnapshot(const std::string& root, const std::vector<std::string>& left_out = {});
// "" when equal, else a line per difference.
std::string SnapshotDiff(const Snapshot& before, const Snapshot& after);

// The game folder's .fpt opens, names `game_id`, carries `stamp` when given, and every
// folder and file it lists is on disk as listed: size, write time, attributes and the MD5
// digest (or the inline data) of every block. Nothing else lies in the folder.
::testing::AssertionResult MatchesItsIndex(const std::string& folder, uint64_t game_id);

// The stamp of a game folder's index (`ext` "tor" or "fpt"); empty when it does not open.
std::string IndexStamp(const std::string& folder, const std::string& ext = "fpt");

// Path of plexor-cli next to the test binaries, or "" when it is not built.
std::string CliPath();
// Runs plexor-cli with `args` (each passed as one word); its exit code and its output
// (stdout and stderr). -1 when plexor-cli is not built.
int RunCli(const std::vector<std::string>& args, std::string* output);
// Runs `plexor-cli index verify FOLDER` when the command exists; its exit code and output.
// -1 when plexor-cli has no such command (yet).
int CliVerify(const std::string& folder, std::string* output);

#ifndef _WIN32
// Runs a shell command; its exit status and, in `output`, what it printed (stdout and
// stderr). For the suites that mount disks.
int Shell(const std::string& command, std::string* output = nullptr);
#endif

using testing_support::DescriptorCount;
using testing_support::ThreadCount;

}  // namespace reliability
