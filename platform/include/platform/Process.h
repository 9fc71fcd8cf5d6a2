// The process services: the whole command line as one text, and starting a
// program without waiting for it.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace platform {

// Records argv (called once from main): the command line is argv joined by
// single spaces, each argument written with quoteArgument, so that it reads as
// the command line of a Windows program started with that argv.
void setCommandLine(int argc, char** argv);
// The whole command line as one text, program path included.
const std::string& commandLine();

// What separates the words of a command line, as the Windows C runtime reads
// it: a blank or a tab (no other white space).
constexpr bool isCommandLineBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Splits a command line into arguments as a Windows C runtime does: white space
// separates, double quotes group (and are removed), 2n backslashes before a quote
// give n backslashes, 2n+1 give n and a literal quote; other backslashes are literal.
std::vector<std::string> splitCommandLine(const std::string& line);

// One argument as a command line must hold it for splitCommandLine to give it
// back whole: unchanged unless it is empty or holds a blank, a tab or a double
// quote; else in double quotes, each quote escaped with a backslash and the
// backslashes before a quote (or before the closing quote) doubled. A program
// name written this way is read back by the Windows runtime too, which takes
// backslashes in a program name literally: a program file's name holds no
// double quote there and does not end in a backslash.
std::string quoteArgument(const std::string& argument);

// This process's identifier, as the system lists it.
int currentProcessId();

// A started program, for waitForProgram: its process id (POSIX) or handle (Windows).
using ProgramHandle = std::intptr_t;

// Starts program (a name relative to the current directory; no search path) with
// the arguments that splitCommandLine(commandLine) gives, and does not wait.
// Answers the failure of the start, empty when the program started (then, when
// started is given, it receives the program's handle).
std::error_code startProgram(const std::string& program, const std::string& commandLine,
                             ProgramHandle* started = nullptr);

// Waits until a program this process started has ended and answers its exit
// status (128 + the signal's number when a signal ended it; 1 when it cannot
// be waited for). Ctrl-C does not end this process meanwhile: the program
// shares the terminal, gets it too and answers it with its own status.
int waitForProgram(ProgramHandle program);

} // namespace platform
