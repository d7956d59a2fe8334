// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Assistive technology reads the session line (SegmentedLabel) as a label
// named by its whole text, where Qt sees a bare widget named after its group.
// ElidingLabel needs nothing: it is a QLabel, read as one, by its whole text.
// Installed once; later calls do nothing.
void installLabelAccessibility();
