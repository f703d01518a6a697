#pragma once
// Reads a fixture written by the oracle scripts of tools/kernel-oracles/: "# comment" lines,
// "key value…" lines and "@name count" arrays of one C99 hex float per line. The folder is relative
// to the sources.
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

class OracleFixture
{
public:
    explicit OracleFixture(const std::string& name, const std::string& folder = "tests/kernels/data")
    {
        std::ifstream in(std::string(VARNEL_SOURCE_DIR) + "/" + folder + "/" + name);
        m_valid = bool(in);
        std::string line;
        while (m_valid && std::getline(in, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream words(line);
            std::string key;
            words >> key;
            if (key[0] != '@') {
                std::string rest;
                std::getline(words >> std::ws, rest);
                m_values[key] = rest;
                continue;
            }
            size_t count = 0;
            words >> count;
            std::vector<double>& values = m_arrays[key.substr(1)];
            for (size_t i = 0; i < count && std::getline(in, line); ++i)
                values.push_back(std::strtod(line.c_str(), nullptr));
            m_valid = values.size() == count;
        }
    }

    bool isValid() const { return m_valid; }
    bool has(const std::string& key) const { return m_values.count(key) || m_arrays.count(key); }
    // The words after key as they stand.
    std::vector<std::string> words(const std::string& key) const
    {
        std::vector<std::string> result;
        const auto it = m_values.find(key);
        if (it == m_values.end())
            return result;
        std::istringstream in(it->second);
        std::string word;
        while (in >> word)
            result.push_back(word);
        return result;
    }
    // The words after key, each read back as a number (integers and hex floats alike).
    std::vector<double> numbers(const std::string& key) const
    {
        std::vector<double> result;
        for (const std::string& word : words(key))
            result.push_back(std::strtod(word.c_str(), nullptr));
        return result;
    }
    // The words after key as they stand.
    std::string text(const std::string& key) const
    {
        const auto it = m_values.find(key);
        return it == m_values.end() ? std::string() : it->second;
    }
    double number(const std::string& key) const
    {
        const std::vector<double> n = numbers(key);
        return n.empty() ? 0.0 : n.front();
    }
    const std::vector<double>& array(const std::string& key) const
    {
        static const std::vector<double> none;
        const auto it = m_arrays.find(key);
        return it == m_arrays.end() ? none : it->second;
    }

private:
    bool m_valid = false;
    std::map<std::string, std::string> m_values;
    std::map<std::string, std::vector<double>> m_arrays;
};
