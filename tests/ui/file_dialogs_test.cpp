// SPDX-License-Identifier: GPL-3.0-or-later
// The real open and save dialogs, answered by typing into them as the user does.
#include <QApplication>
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
    const QStringList expectedFilters{QStringLiteral("Intel Hex (*.hex)"), QStringLiteral("All File (*.*)")};

    QStringList filters;
    TypeIntoTheNextDialog(dir.path(), QStringLiteral("demo"), &filters);
    EXPECT_EQ(dialogs.openHexFile(), dir.filePath(QStringLiteral("demo.hex")).toStdString());
    EXPECT_EQ(filters, expectedFilters);

    TypeIntoTheNextDialog(dir.path(), QStringLiteral("dump"), &filters);
    EXPECT_EQ(dialogs.saveHexFile(), dir.filePath(QStringLiteral("dump.hex")).toStdString());
    EXPECT_EQ(filters, expectedFilters);

    // A name with an extension of its own keeps it.
    TypeIntoTheNextDialog(dir.path(), QStringLiteral("chip.ihx"), &filters);
    EXPECT_EQ(dialogs.saveHexFile(), dir.filePath(QStringLiteral("chip.ihx")).toStdString());
}

}  // namespace
}  // namespace tolvik
