// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class QCoreApplication;

// Gives Qt's own texts, such as the dialogs' standard buttons, in Simplified
// Chinese whatever the user's locale, as every other text of the window is.
// Returns false, leaving Qt's English texts, when the translation is not
// installed.
bool installQtChineseTranslation(QCoreApplication &app);
