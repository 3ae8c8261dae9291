// Splitting a command line into an argument vector by the rules Windows programs apply to their
// own command lines, so that texts written for those programs reach ours as the same arguments.
// Header-only: the window and process library shares it without linking the engine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Arguments are separated by spaces and tabs. Double quotes group text with blanks and are
// dropped; two quotes inside a quoted part give one quote. Backslashes are literal except before
// a quote: 2n backslashes and a quote give n backslashes and a grouping quote, 2n+1 give n
// backslashes and a literal quote. With firstIsProgram the first argument is a program path:
// quotes only group it and backslashes are always literal.
inline std::vector<std::string> splitCommandLine(std::string_view line, bool firstIsProgram)
{
    std::vector<std::string> arguments;
    const size_t n = line.size();
    size_t i = 0;
    auto isBlank = [&](size_t at) { return line[at] == ' ' || line[at] == '\t'; };
    while (i < n && isBlank(i))
        ++i;
    if (firstIsProgram && i < n) {
        std::string program;
        if (line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            const size_t end = close == std::string_view::npos ? n : close;
            program.assign(line.substr(i + 1, end - i - 1));
            i = close == std::string_view::npos ? n : close + 1;
        }
        while (i < n && !isBlank(i))
            program += line[i++];
        arguments.push_back(std::move(program));
    }
    for (;;) {
        while (i < n && isBlank(i))
            ++i;
        if (i >= n)
            break;
        std::string argument;
        bool quoted = false;
        while (i < n && (quoted || !isBlank(i))) {
            const char c = line[i];
            if (c == '\\') {
                size_t count = 0;
                while (i < n && line[i] == '\\') {
                    ++count;
                    ++i;
                }
                if (i < n && line[i] == '"') {
                    argument.append(count / 2, '\\');
                    if (count % 2 == 1) {
                        argument += '"';
                        ++i;
                    }
                } else {
                    argument.append(count, '\\');
                }
            } else if (c == '"') {
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    argument += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument += c;
                ++i;
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

} // namespace quorvel
