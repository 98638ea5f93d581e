// The command line of kessomar2-headless: the shared rows and its own (key files, idle
// time, the outputs, the animated picture), read into a run's options.
#pragma once
#include <string>
#include <vector>
#include "hosts/common/command_line.h"
#include "hosts/headless/headless_run.h"

struct HeadlessCommandLine {
    SessionOptions session;   // what the shared options set
    HeadlessOptions run;      // the run (the shared options copied in once the line reads)
    NetOptions net;           // --host, --join, --watch
    bool clipGiven = false;   // --from or --to
    std::string error;        // why the command line is bad; "" when it reads
};

// Reads the arguments (without the program's name). Touches no file: the folders and
// outputs named are checked by checkHeadlessFiles.
HeadlessCommandLine parseHeadlessCommandLine(const std::vector<std::string>& arguments);
// Why a folder or output the command line names cannot serve, "" when all can; the
// outputs are tried by writing them.
std::string checkHeadlessFiles(const HeadlessCommandLine& line);
std::string headlessUsage();
