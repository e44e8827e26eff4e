// SPDX-License-Identifier: GPL-3.0-or-later
// The real open and save dialogs, answered by typing into them as the user does.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>

#include "ui/hex_file_dialogs.h"

namespace tolvik {
namespace {

// Types `name` into the dialog that is about to open, in `folder`, and presses Return.
void TypeIntoTheNextDialog(const QString& folder, const QString& name, QStringList* filters) {
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            TypeIntoTheNextDialog(folder, name, filters);  // not open yet: look again
            return;
        }
        *filters = dialog->nameFilters();
        dialog->setDirectory(folder);
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->clear();
        QTest::keyClicks(edit, name);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

TEST(HexFileDialogs, ANameWithoutExtensionGetsTheLowerCaseHexOfTheFilter) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::ofstream(dir.filePath(QStringLiteral("demo.hex")).toStdString()) << ":00000001FF\r\n";
    HexFileDialogs dialogs(nullptr);
    // The save writes Intel HEX only; the open offers every format that loads.
    const QStringList saveFilters{QStringLiteral("Intel Hex (*.hex)"), QStringLiteral("All File (*.*)")};
    const QStringList openFilters{QStringLiteral("Firmware (*.hex *.ihx *.s19 *.s28 *.s37 *.srec *.bin *.elf)"),
                                  QStringLiteral("Intel Hex (*.hex *.ihx)"),
                                  QStringLiteral("Motorola S-record (*.s19 *.s28 *.s37 *.srec)"),
                                  QStringLiteral("Binary (*.bin)"),
                                  QStringLiteral("ELF (*.elf)"),
                                  QStringLiteral("All files (*)")};

    QStringList filters;
    TypeIntoTheNextDialog(dir.path(), QStringLiteral("demo"), &filters);
    EXPECT_EQ(dialogs.openHexFile(), dir.filePath(QStringLiteral("demo.hex")).toStdString());
    EXPECT_EQ(filters, openFilters);

    TypeIntoTheNextDialog(dir.path(), QStringLiteral("dump"), &filters);
    EXPECT_EQ(dialogs.saveHexFile(), dir.filePath(QStringLiteral("dump.hex")).toStdString());
    EXPECT_EQ(filters, saveFilters);

    // A name with an extension of its own keeps it.
    TypeIntoTheNextDialog(dir.path(), QStringLiteral("chip.ihx"), &filters);
    EXPECT_EQ(dialogs.saveHexFile(), dir.filePath(QStringLiteral("chip.ihx")).toStdString());
}

// The files the open dialog's first filter shows: every format that loads, none hidden.
TEST(HexFileDialogs, TheFirstOpenFilterShowsEveryLoadableFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList loadable{QStringLiteral("a.hex"), QStringLiteral("b.ihx"), QStringLiteral("c.s19"),
                               QStringLiteral("d.s28"), QStringLiteral("e.s37"), QStringLiteral("f.srec"),
                               QStringLiteral("g.bin"), QStringLiteral("h.elf")};
    for (const QString& name : loadable) std::ofstream(dir.filePath(name).toStdString()) << "x";
    std::ofstream(dir.filePath(QStringLiteral("notes.txt")).toStdString()) << "x";
    const QString first = HexFileDialogs::openFilters().constFirst();
    const QStringList patterns = first.mid(first.indexOf(QLatin1Char('(')) + 1).chopped(1).split(QLatin1Char(' '));
    EXPECT_EQ(QDir(dir.path()).entryList(patterns, QDir::Files, QDir::Name), loadable);
}

}  // namespace
}  // namespace tolvik
