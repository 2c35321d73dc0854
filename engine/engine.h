#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "engine/config.h"

namespace tw {

// The program's core object: the settings and the download history under one lock,
// kept in config.json and downloads.json in the application data folder. One Engine
// lives for the whole process. Every member function may be called from any thread.
class Engine {
  public:
    // The settings with every field at its default. An unknown home folder gives the
    // relative folders Downloads\Tarrowind TXT and Videos\Tarrowind Videos.
    static Config defaultConfig();

    // A copy of the current settings, taken under the lock.
    Config configCopy() const;

    // Copies of both history maps, taken under the lock; the caller owns them.
    std::pair<DownloadMap, ContentFolderMap> stateCopy() const;

    // The record of one link, looked up under the lock without copying the history.
    std::optional<DownloadRecord> recordOf(const std::string& link) const;

    // Cleans both folders, checks the rules, creates both folders and writes config.json.
    // On any failure the settings in memory stay as they were.
    Error saveConfig(Config c);

    // Sets one link's record and writes the whole history; when the write fails the
    // previous record is put back and the write error returned unwrapped.
    Error setRecord(const std::string& link, const std::string& status, const std::string& filePath,
                    const std::string& errorText, const std::string& timeStamp);

    const std::string& configFilePath() const { return configPath; }
    const std::string& stateFilePath() const { return statePath; }
    const std::string& downloaderPath() const { return ytdlpPath; }

  private:
    friend Result<std::unique_ptr<Engine>> newEngine(const std::string& dataFolder, const std::string& exeFolder);
    Engine() = default;
    Error load();

    mutable std::mutex mu;  // guards config and state; never held across a download
    std::string configPath;
    std::string statePath;
    std::string ytdlpPath;
    Config config;
    PersistentState state;
};

// Creates the data folder, fixes the three paths and loads both files; a missing file
// keeps the defaults.
Result<std::unique_ptr<Engine>> newEngine(const std::string& dataFolder, const std::string& exeFolder);

// Writes one of the two files whole, through a temporary file (see writeFileAtomic).
Error writeJSON(const std::string& path, const Config& value);
Error writeJSON(const std::string& path, const PersistentState& value);

}  // namespace tw
