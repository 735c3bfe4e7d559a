#pragma once
// Whole-text matching with POSIX extended regular expressions ([0-9] rather than \d), for tests.
// (std::regex trips GCC 12's uninitialised-use warning under the sanitizers.)
#include <regex.h>

#include <string>
#include <vector>

namespace service::testing {

// True when `pattern` matches all of `text`; `groups` receives the parenthesised parts.
inline bool fullMatch(const std::string& text, const std::string& pattern,
                      std::vector<std::string>* groups = nullptr) {
    regex_t re;
    if (regcomp(&re, ("^(" + pattern + ")$").c_str(), REG_EXTENDED) != 0) return false;
    std::vector<regmatch_t> m(re.re_nsub + 1);
    bool ok = regexec(&re, text.c_str(), m.size(), m.data(), 0) == 0;
    if (ok && groups) {
        groups->clear();
        for (std::size_t i = 2; i < m.size(); ++i)
            groups->push_back(m[i].rm_so < 0 ? ""
                                             : text.substr(std::size_t(m[i].rm_so),
                                                           std::size_t(m[i].rm_eo - m[i].rm_so)));
    }
    regfree(&re);
    return ok;
}

} // namespace service::testing
