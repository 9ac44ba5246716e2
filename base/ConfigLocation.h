// Where Quillmere keeps its configuration file and finds its help page. Paths are byte strings,
// exactly as the system gives them: a folder name need not be valid UTF-8.
#pragma once

#include <stdexcept>
#include <string>

namespace quillmere {

// The program's own files cannot be located; the program must not go on.
class LocationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The configuration file, and whether its folder is the user's own, made on the first write.
struct ConfigLocation {
  std::string path;
  bool createFolder = false;

  bool operator==(const ConfigLocation&) const = default;
};

// The folder of the running executable, ending in '/': the target of `exeLink` (the kernel's
// /proc/self/exe unless a test names another link), cut after its last '/'. Never argv[0] or
// PATH. Throws LocationError when the link cannot be read or does not name an absolute path.
std::string ExecutableFolder(const std::string& exeLink = "/proc/self/exe");

// The configuration file for an executable in `exeFolder`:
// - `ini/config.ini` there when an `ini` folder stands beside the executable (a portable
//   application folder; its `ini` folder is never created);
// - otherwise `quillmere/config.ini` under $XDG_CONFIG_HOME, or under ~/.config when that is
//   unset, empty or relative. `home` is $HOME; when it is not an absolute path the account's
//   home folder is used. Throws LocationError when no home folder can be found.
// nullptr stands for an unset variable.
ConfigLocation LocateConfig(const std::string& exeFolder, const char* xdgConfigHome,
                            const char* home);
// The same from the running executable and the process's environment.
ConfigLocation LocateConfig();

// The help page: `help/help.html` beside the executable when it exists; else the installed page
// as seen from the executable's folder (`helpFromBin`, relative), when it exists, so that an
// install moved to another prefix still finds its page; else `installedHelp`.
std::string LocateHelp(const std::string& exeFolder, const std::string& installedHelp,
                       const std::string& helpFromBin = {});
// The same from the running executable and the page that the install puts in place.
std::string LocateHelp();

// Makes the missing folders above the configuration file, each with mode 0700, when the
// location says its folder is the user's own; does nothing for a portable location. A folder
// that cannot be made is left to the write, which then fails with its own message.
void PrepareConfigFolder(const ConfigLocation& location);

}  // namespace quillmere
