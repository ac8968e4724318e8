// Text and texture resources of a test's own: each (ID, text) is written to a
// file of a scratch folder and described to the resource manager; textures
// are flat bitmaps of one colour. When the set goes the files go with it, so
// the IDs then read as missing.
#pragma once

#include "resourcemanager.h"

#include "kit/image.h"

#include <filesystem>
#include <fstream>
#include <cstring>
#include <initializer_list>
#include <string>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace frontendtest {

class TextResources {
public:
    TextResources(std::initializer_list<std::pair<const char*, const char*>> texts)
    {
        static int made = 0;
        m_folder = std::filesystem::temp_directory_path() /
                   ("keth_texts_" + std::to_string(getpid()) + "_" + std::to_string(made++));
        std::filesystem::create_directories(m_folder);
        for (const auto& [id, text] : texts)
            Set(id, text);
    }
    ~TextResources()
    {
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }
    TextResources(const TextResources&) = delete;
    TextResources& operator=(const TextResources&) = delete;

    // Describes the ID with the text (a new file each time).
    void Set(const char* id, const std::string& text)
    {
        const std::filesystem::path file = m_folder / (std::string(id) + "_" + std::to_string(m_files++) + ".txt");
        std::ofstream(file, std::ios::binary) << text;
        ResourceManager::Instance()->SetDescription(id, file.string().c_str(), 0);
    }

    // Describes the texture ID with a width x height bitmap of one colour;
    // false when it could not be written.
    bool SetTexture(const char* id, int width, int height, kit::Rgba colour)
    {
        const std::filesystem::path file = m_folder / (std::string(id) + "_" + std::to_string(m_files++) + ".bmp");
        kit::Image* image = kit::Image::Create(width, height, 8);
        if (!image || !image->AllocatePixels())
            return false;
        image->Palette()[0] = colour;
        std::memset(image->Pixels(), 0, size_t(width) * size_t(height));
        const bool written = kit::ImageWriteBmp(image, file.string().c_str()) != nullptr;
        image->Destroy();
        if (written)
            ResourceManager::Instance()->SetDescription(id, file.string().c_str(), 0);
        return written;
    }

private:
    std::filesystem::path m_folder;
    int m_files = 0;
};

}  // namespace frontendtest
