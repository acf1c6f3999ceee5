/*
 * Runs one sequence of changes on a plain QScrollBar and on a PictureScrollBar, and after each
 * change compares pictures of their two parent widgets pixel by pixel. The changes add up: a step
 * starts from the range, value, size and colours the earlier ones left. Both bars and parents are
 * built afresh for the second orientation.
 */
#include "panes/PictureScrollBar.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>
#include <QScrollBar>
#include <QWidget>

#include <functional>

// The kept pictures are the style's own, and a bar back in an earlier state shows that state:
// each step below changes one thing, later steps return to earlier states, and after every
// step the bar looks as a plain scroll bar in the same state.
TEST(PictureScrollBar, ShowsWhatThePlainScrollBarShowsInEveryState)
{
    for (const Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
        // The parents are declared before the bars, so the bars are destroyed first and leave
        // their parents' child lists. In the other order a parent would try to delete a child that
        // lives on the stack.
        QWidget plainParent;
        QWidget keptParent;
        QScrollBar plain(orientation, &plainParent);
        PictureScrollBar kept(orientation, &keptParent);
        auto both = [&](const std::function<void(QWidget &, QScrollBar &)> &change) {
            change(plainParent, plain);
            change(keptParent, kept);
        };
        // Gives a size 14 across and the wanted length along the bar: length(614) is 14 by 614
        // when vertical and 614 by 14 when horizontal.
        auto length = [orientation](int along) { return orientation == Qt::Vertical ? QSize(14, along) : QSize(along, 14); };
        // The parent is 800 long and the bar 614, so the compared picture also takes in 186 pixels
        // of background beyond the bar's end.
        both([&](QWidget &parent, QScrollBar &bar) {
            parent.resize(length(800));
            bar.resize(length(614));
            bar.setRange(0, 1000);
            bar.setPageStep(30);
        });
        // The first step changes nothing, so that the setup above is compared before a change is
        // made.
        const struct {
            const char *step;
            std::function<void(QWidget &, QScrollBar &)> change;
        } steps[] = {
            {"first state", [](QWidget &, QScrollBar &) {}},
            {"scrolled", [](QWidget &, QScrollBar &bar) { bar.setValue(500); }},
            {"back at the top", [](QWidget &, QScrollBar &bar) { bar.setValue(0); }},
            {"a shorter list", [](QWidget &, QScrollBar &bar) { bar.setRange(0, 45); }},
            {"a longer page", [](QWidget &, QScrollBar &bar) { bar.setPageStep(300); }},
            {"the first list again", [](QWidget &, QScrollBar &bar) { bar.setRange(0, 1000); bar.setPageStep(30); }},
            {"shorter bar", [&](QWidget &, QScrollBar &bar) { bar.resize(length(485)); }},
            {"longer bar again", [&](QWidget &, QScrollBar &bar) { bar.resize(length(614)); }},
            {"disabled", [](QWidget &, QScrollBar &bar) { bar.setEnabled(false); }},
            {"enabled", [](QWidget &, QScrollBar &bar) { bar.setEnabled(true); }},
            {"other colours", [](QWidget &parent, QScrollBar &) {
                 // The colours are set on the parent, so the bar gets them by inheritance.
                 // Starting from a copy of its palette leaves the other roles as they were.
                 QPalette palette = parent.palette();
                 palette.setColor(QPalette::Button, QColor(200, 60, 60));
                 palette.setColor(QPalette::Window, QColor(30, 30, 90));
                 parent.setPalette(palette);
             }},
            {"the usual colours", [](QWidget &parent, QScrollBar &) { parent.setPalette(QPalette()); }},
            {"right to left", [](QWidget &, QScrollBar &bar) { bar.setLayoutDirection(Qt::RightToLeft); }},
            {"inverted", [](QWidget &, QScrollBar &bar) { bar.setInvertedAppearance(true); }},
            {"left to right, upright", [](QWidget &, QScrollBar &bar) {
                 bar.setLayoutDirection(Qt::LeftToRight);
                 bar.setInvertedAppearance(false);
             }},
            {"nothing to scroll", [](QWidget &, QScrollBar &bar) { bar.setRange(0, 0); }},
            {"scrolled in the first list", [](QWidget &, QScrollBar &bar) { bar.setRange(0, 1000); bar.setValue(500); }},
        };
        for (const auto &step : steps) {
            both(step.change);
            EXPECT_EQ(keptParent.grab().toImage(), plainParent.grab().toImage())
                << step.step << (orientation == Qt::Vertical ? " (vertical)" : " (horizontal)");
        }
    }
}
