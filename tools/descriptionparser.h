// The line-based description formats of the sample data builders
// (characters, dialogs): each line a keyword and its values, words separated
// by blanks; a refused description names its line ("line N: what").
#pragma once

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace description {

// Calls `line` with the number (from 1), the words and the raw text of each
// line that has words once `strip` has cut its comment off; false at the
// first call that answers false.
inline bool ForEachLine(const std::string& text, const std::function<std::string(const std::string&)>& strip,
                        const std::function<bool(int, const std::vector<std::string>&, const std::string&)>& line)
{
    std::istringstream lines(text);
    std::string raw;
    int number = 0;
    while (std::getline(lines, raw)) {
        ++number;
        const std::string kept = strip(raw);
        std::istringstream in(kept);
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        if (!words.empty() && !line(number, words, kept))
            return false;
    }
    return true;
}

// The word and error helpers of a description's parser: Begin gives it the
// line being read.
class LineParser {
protected:
    explicit LineParser(std::string* error) : m_error(error) {}

    void Begin(int number, const std::vector<std::string>& words)
    {
        m_line = number;
        m_words = &words;
    }
    bool Fail(const std::string& what) { return FailAt(m_line, what); }
    // Line 0 names no line (a fault of the whole description).
    bool FailAt(int line, const std::string& what)
    {
        *m_error = line > 0 ? "line " + std::to_string(line) + ": " + what : what;
        return false;
    }
    const std::string& W(size_t i) const { return (*m_words)[i]; }
    bool Count(size_t least, size_t most)
    {
        if (m_words->size() < least)
            return Fail("'" + W(0) + "' needs more values");
        if (m_words->size() > most)
            return Fail("'" + W(0) + "' has too many values");
        return true;
    }
    bool Real(size_t i, float* value)
    {
        double v = 0.0;
        if (!Real(i, &v))
            return false;
        *value = float(v);
        return true;
    }
    bool Real(size_t i, double* value)
    {
        if (i >= m_words->size())
            return Fail("'" + W(0) + "' needs more values");
        char* end = nullptr;
        const double v = std::strtod(W(i).c_str(), &end);
        if (end == W(i).c_str() || *end || !std::isfinite(v) || std::fabs(v) > 1e7)
            return Fail("'" + W(i) + "' is not a number");
        *value = v;
        return true;
    }
    bool Int(size_t i, int least, int most, int* value)
    {
        double v = 0.0;
        if (!Real(i, &v))
            return false;
        if (v != std::floor(v) || v < double(least) || v > double(most))
            return Fail("'" + W(i) + "' is not a whole number from " + std::to_string(least) + " to " +
                        std::to_string(most));
        *value = int(v);
        return true;
    }
    // A resource ID (upper case, digits, underscores) of the type tag.
    bool Id(size_t i, const char* tag, std::string* id)
    {
        if (i >= m_words->size())
            return Fail("'" + W(0) + "' needs a resource ID");
        const std::string& text = W(i);
        const std::string suffix = std::string("_") + tag;
        bool upper = true;
        for (char c : text)
            upper = upper && (std::isupper(static_cast<unsigned char>(c)) ||
                              std::isdigit(static_cast<unsigned char>(c)) || c == '_');
        if (!upper || text.size() <= suffix.size() || text.compare(text.size() - suffix.size(), suffix.size(), suffix))
            return Fail("'" + text + "' is not a resource ID ending in " + suffix);
        *id = text;
        return true;
    }

    std::string* m_error;
    int m_line = 0;
    const std::vector<std::string>* m_words = nullptr;
};

}  // namespace description
