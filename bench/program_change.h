// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace bench {

// A window change as the user pays for it: the built program with its
// window on an X display of its own (Xvfb and openbox), following the fake
// daemon that announces each focus change as the real daemon does, in two
// signals (the old window to "", then "" to the new one) 0.6 ms apart. Beside
// it on the same bus, the bare client takes the same signals and makes the
// same calls. Prints the CPU both spend per change, all threads counted, and
// how soon after the second signal each makes its first call; false when
// the run could not be made.
bool measureProgramChanges(const QString &program, const QString &bareClient);

} // namespace bench
