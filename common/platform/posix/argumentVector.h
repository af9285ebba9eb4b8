#pragma once
// What the exec and spawn functions take for a new program image: the program's own path first,
// then its arguments, then the null they end on. The pointers lead into `program` and
// `arguments`, which must outlive the vector.
#include <string>
#include <vector>

namespace platform {

inline std::vector<char*> argumentVector(const std::string& program,
                                         const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// A program named without a folder is looked up on PATH, as a shell would.
inline bool searchedOnPath(const std::string& program) {
    return program.find('/') == std::string::npos;
}

}  // namespace platform
