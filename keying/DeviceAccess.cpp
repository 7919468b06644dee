/*
 * Turns the errno of a failed device open into a message with advice that fits it: a missing
 * device, refused access, or, for other errors, the cause alone.
 */
#include "keying/DeviceAccess.h"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace tonkarel::keying {

TKeyError DeviceOpenError(std::string_view what, const std::string& path, int error, std::string_view udevRule) {
    TKeyError result{"cannot open " + std::string(what) + " " + path + ": " + std::strerror(error), {}};
    if (error == ENOENT) {
        result.Fix = "check the name; is the device plugged in?";
    } else if (error == EACCES || error == EPERM) {
        // The device node's own group is looked up, so the advice fits this system. If stat or the
        // group lookup fails, the name stays empty and the advice turns general.
        struct stat status {};
        std::string groupName;
        if (::stat(path.c_str(), &status) == 0)
            if (const struct group* owner = ::getgrgid(status.st_gid); owner != nullptr) groupName = owner->gr_name;
        result.Fix = groupName.empty()
                         ? "give your user access to it"
                         : "add your user to the group '" + groupName + "' that owns it (then log in again)";
        if (!udevRule.empty()) result.Fix += ", or grant it with a udev rule such as " + std::string(udevRule);
    }
    return result;
}

}  // namespace tonkarel::keying
