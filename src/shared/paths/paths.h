// Every data location of the program, derived from the folder of the running executable.
#pragma once

#include <filesystem>

#include "shared/error/error.h"

namespace orvek::paths {

namespace stdfs = std::filesystem;

// Folder of the running executable with symbolic links resolved.
Result<stdfs::path> ExecutableDir();

// Locations below one executable folder. Tests build it over a folder of their own.
class Locations {
  public:
    explicit Locations(Result<stdfs::path> exeDir) : exeDir_(std::move(exeDir)) {}
    static Locations ForThisProgram() { return Locations(ExecutableDir()); }

    const Result<stdfs::path>& ExeDir() const { return exeDir_; }

    // These create their folders (and the ones above them) as a side effect.
    Result<stdfs::path> RuntimeDir() const;
    Result<stdfs::path> TesseractDir() const;
    Result<stdfs::path> TesseractExe() const;
    Result<stdfs::path> TessdataDir() const;

    // These create nothing.
    Result<stdfs::path> StampsDB() const { return InExeDir("stamps.db"); }
    Result<stdfs::path> OplogDB() const { return InExeDir("oplog.db"); }
    Result<stdfs::path> Settings() const { return InExeDir("settings.json"); }
    Result<stdfs::path> FontsDir() const { return InExeDir("fonts"); }

  private:
    Result<stdfs::path> InExeDir(const char* name) const;

    Result<stdfs::path> exeDir_;
};

// Name of the OCR engine executable inside its folder.
inline constexpr const char* kTesseractExeName = "tesseract";

}  // namespace orvek::paths
