// Passwords of protected PDFs that the user gave in this run. They live in memory only:
// never written to a file, a log, the history or a message.
#pragma once

#include <string>
#include <vector>

namespace orvek::passwords {

// Keeps password for the file at path (any spelling of the path finds it again).
void Remember(const std::string& path, std::string password);

// The passwords to try for path: its own first, then those given for other files, newest
// first (copies made from a protected file keep its password). Empty when none was given.
std::vector<std::string> Candidates(const std::string& path);

void ForgetAll();

}  // namespace orvek::passwords
