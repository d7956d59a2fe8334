// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What any Qt Widgets window costs that shows one short text changing once a
// second: a label in a window, its text the seconds since start. idle_bench
// runs it beside tamsivo on the same display, as the floor tamsivo's idle
// cost is measured against.

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <cstdio>

namespace {

constexpr auto TickInterval = std::chrono::milliseconds(1000);
const QString WindowTitle = QStringLiteral("Tamsivo idle floor");

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    QWidget window;
    window.setWindowTitle(WindowTitle);
    auto *layout = new QVBoxLayout(&window);
    auto *label = new QLabel(QStringLiteral("0"), &window);
    layout->addWidget(label);

    int seconds = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, label, [&] { label->setText(QString::number(++seconds)); });
    tick.start(TickInterval);

    window.show();
    std::puts("started");
    std::fflush(stdout);
    return app.exec();
}
