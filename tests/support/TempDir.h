// A private directory on the host for one test, removed afterwards, and small file helpers.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zorvak-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Host path of a name under the directory ("a/b" for a nested one).
    std::string Host(const std::string& relative = "") const
    {
        return relative.empty() ? m_path.string() : (m_path / relative).string();
    }
    // The Windows form of the same path: backslashes between its components.
    std::u16string Win(const std::string& relative = "") const
    {
        std::u16string text;
        for (char unit : Host(relative))
            text += unit == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(unit));
        return text;
    }
    void MakeDir(const std::string& relative) const
    {
        std::filesystem::create_directories(m_path / relative);
    }
    void Write(const std::string& relative, const std::string& bytes) const
    {
        std::ofstream(m_path / relative, std::ios::binary) << bytes;
    }
    void Write(const std::string& relative, const std::vector<std::uint8_t>& bytes) const
    {
        Write(relative, std::string(bytes.begin(), bytes.end()));
    }
    std::string Read(const std::string& relative) const
    {
        std::ifstream in(m_path / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& relative) const { return std::filesystem::exists(m_path / relative); }

private:
    std::filesystem::path m_path;
};
