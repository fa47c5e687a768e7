#pragma once

#include <string>

// A picture file that no reader ever sees half-written. Open makes a file in the target's
// folder that has no name yet (so it can be done while the picture is still on its way);
// Commit writes the picture into it and only then gives it the target's name: one change
// to the folder, where a hidden name and a rename make two. An older file under the name,
// or a file system without nameless files, takes a hidden name and a rename instead.
class TPictureFile {
public:
  TPictureFile() = default;
  TPictureFile(const TPictureFile &) = delete;
  TPictureFile &operator=(const TPictureFile &) = delete;
  ~TPictureFile();

  void Open(const std::string &path);
  // False if the picture is not under the name afterwards; nothing half-written is.
  bool Commit(const std::string &data);

private:
  std::string FPath, FFolder;
  int FFd = -1;
  bool FNoFolder = false;  // the folder is missing or no folder
};
