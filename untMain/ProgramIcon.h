#pragma once
// The program's icon in every size drawn for it.

#include <QIcon>

namespace tonkarel::window {

QIcon ProgramIcon();

}  // namespace tonkarel::window
