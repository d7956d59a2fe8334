// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class QWidget;

// Assistive technology reads the self-drawn labels (SegmentedLabel,
// ElidingLabel) as labels named by their whole text, where Qt sees bare
// widgets named after their group. Installed once; later calls do nothing.
void installLabelAccessibility();

// Tells a listening screen reader that label's text changed. Costs nothing
// while none listens, so a label may call it every second.
void notifyLabelTextChanged(QWidget *label);
