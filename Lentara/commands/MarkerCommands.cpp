// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/MarkerCommands.h"

#include "PlayerViewModel.h"
#include "commands/PlayerCommands.h"
#include "decode/FileMessages.h"
#include "markers/MarkerLabels.h"
#include "time/TimeFormatting.h"
#include "widgets/Menus.h"

#include <QAction>
#include <QActionGroup>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>

namespace lentara {

namespace {

// Two semicolons separate the filters in Qt's file dialogs. The same filter serves importing and
// exporting.
const QString kLabelFilter = QStringLiteral("Label text (*.txt);;All files (*)");

// Used within the questions and notices: 1 gives "1 marker", while 0 and 3 give "0 markers" and "3
// markers".
QString markersText(int n) {
    return n == 1 ? QStringLiteral("1 marker") : QStringLiteral("%1 markers").arg(n);
}

} // namespace

// Builds the Markers menu and also adds items to two menus made elsewhere, so the Playback and
// Loop menus must already hold their own items when this runs. State then flows one way: an item
// calls the model, the model signals, and refresh() and rebuildList() read the result back. The
// questions put to the user go through three replaceable functions, set here to real dialogs.
MarkerCommands::MarkerCommands(PlayerViewModel& model, QMenuBar& menuBar, QMenu* playbackMenu,
                               QMenu* loopMenu, QWidget* dialogParent, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_dialogParent(dialogParent) {
    using C = PlayerCommands;
    auto& markers = m_model.markers();
    m_menu = menuBar.addMenu(QStringLiteral("Markers"));
    m_menu->setObjectName(QStringLiteral("markersMenu"));
    m_menu->setToolTipsVisible(true);

    // As A and B: on the nearest beat with a grid; Alt (with the key, or held while the item is
    // chosen) exactly where it is heard.
    auto* add = C::addCommand(m_menu, QStringLiteral("addMarker"), QStringLiteral("Add Marker"),
                              {QKeySequence(Qt::Key_K)});
    connect(add, &QAction::triggered, &markers, [&markers] {
        if (QGuiApplication::keyboardModifiers() & Qt::AltModifier)
            markers.addHereExactly();
        else
            markers.addHere();
    });
    auto* exactly =
        C::addCommand(m_menu, QStringLiteral("addMarkerExactly"),
                      QStringLiteral("Add Marker Exactly"), {QKeySequence(Qt::ALT | Qt::Key_K)});
    connect(exactly, &QAction::triggered, &markers, &TrackMarkers::addHereExactly);
    auto* next = C::addCommand(m_menu, QStringLiteral("nextMarker"), QStringLiteral("Next Marker"),
                               {QKeySequence(Qt::Key_PageDown)});
    connect(next, &QAction::triggered, &markers, &TrackMarkers::goToNext);
    auto* previous =
        C::addCommand(m_menu, QStringLiteral("previousMarker"), QStringLiteral("Previous Marker"),
                      {QKeySequence(Qt::Key_PageUp)});
    connect(previous, &QAction::triggered, &markers, &TrackMarkers::goToPrevious);
    auto* rename = C::addCommand(m_menu, QStringLiteral("renameMarker"),
                                 QStringLiteral("Rename Marker\u2026"), {QKeySequence(Qt::Key_F2)});
    connect(rename, &QAction::triggered, &markers, &TrackMarkers::renameHere);
    m_menu->addSeparator();
    m_findPhrases =
        C::addCommand(m_menu, QStringLiteral("findPhrases"), QStringLiteral("Find Phrases"),
                      {QKeySequence(Qt::SHIFT | Qt::Key_P)});
    m_findPhrases->setToolTip(
        QStringLiteral("Split the recording at its pauses, with a marker before each phrase"));
    connect(m_findPhrases, &QAction::triggered, this, &MarkerCommands::findPhrases);
    m_menu->addSeparator();
    auto* importItem = C::addCommand(m_menu, QStringLiteral("importMarkers"),
                                     QStringLiteral("Import Markers\u2026"));
    connect(importItem, &QAction::triggered, this, &MarkerCommands::importMarkers);
    auto* exportItem = C::addCommand(m_menu, QStringLiteral("exportMarkers"),
                                     QStringLiteral("Export Markers\u2026"));
    connect(exportItem, &QAction::triggered, this, &MarkerCommands::exportMarkers);
    auto* clear = C::addCommand(m_menu, QStringLiteral("clearMarkers"),
                                QStringLiteral("Clear Markers\u2026"));
    connect(clear, &QAction::triggered, this, &MarkerCommands::clearMarkers);
    // rebuildList() adds the marker items at the end of the menu, so this separator has to stay
    // the last of the fixed entries.
    m_listStart = m_menu->addSeparator();
    // refresh() switches items by these two lists: the first needs a ready track, the second also
    // needs at least one marker. A new item that is in neither keeps whatever state it was given.
    m_needTrack = {add, exactly, next, previous, importItem};
    m_needMarkers = {rename, exportItem, clear};

    // S in the Loop menu, after its Clear Loop.
    auto* section = new QAction(QStringLiteral("Loop This Section"), loopMenu);
    section->setObjectName(QStringLiteral("loopThisSection"));
    section->setShortcut(QKeySequence(Qt::Key_S));
    // With the application context the key works from whichever of the program's windows is
    // active.
    section->setShortcutContext(Qt::ApplicationShortcut);
    QAction* before = nullptr;
    const auto loopItems = loopMenu->actions();
    // Looks for the item that follows Clear Loop, since insertAction() places an action before
    // another one. The bound i + 1 < size keeps loopItems[i + 1] in range: if Clear Loop were last
    // of six, i would stop at 4 and before would stay null, which makes insertAction() append. In
    // the Loop menu as LoopCommands builds it, Clear Loop is at index 5 and the section item goes
    // before Move Loop Bounds at 6.
    for (qsizetype i = 0; i + 1 < loopItems.size(); ++i) {
        if (loopItems[i]->objectName() == QStringLiteral("loopClear"))
            before = loopItems[i + 1];
    }
    loopMenu->insertAction(before, section);
    connect(section, &QAction::triggered, this, [this] { m_model.loopThisSection(); });
    m_needTrack << section;

    // The Phrase by Phrase submenu in the Playback menu, before the speed items.
    auto& phrases = m_model.phrases();
    m_phraseMenu = new QMenu(QStringLiteral("Phrase by Phrase"), playbackMenu);
    m_phraseMenu->setObjectName(QStringLiteral("phraseByPhraseMenu"));
    QAction* slower = nullptr;
    for (auto* item : playbackMenu->actions()) {
        if (item->objectName() == QStringLiteral("slower"))
            slower = item;
    }
    // Both calls insert before the same item, so their order gives the layout: submenu, separator,
    // slower. If no item is named slower, the pointer stays null and both go at the end of the
    // menu.
    playbackMenu->insertMenu(slower, m_phraseMenu);
    playbackMenu->insertSeparator(slower);
    m_phraseByPhrase = C::addCommand(m_phraseMenu, QStringLiteral("phraseByPhrase"),
                                     QStringLiteral("Phrase by Phrase"), {QKeySequence(Qt::Key_P)});
    m_phraseByPhrase->setCheckable(true);
    // Qt has already flipped the check mark when triggered arrives. The refresh() after
    // setEnabled() sets it from the real state, so the mark does not stay wrong if the request had
    // no effect.
    connect(m_phraseByPhrase, &QAction::triggered, &phrases, [this](bool checked) {
        m_model.phrases().setEnabled(checked);
        refresh();
    });
    auto* replay = C::addCommand(m_phraseMenu, QStringLiteral("replayPhrase"),
                                 QStringLiteral("Replay Phrase"), {QKeySequence(Qt::Key_R)});
    connect(replay, &QAction::triggered, &phrases, &PhraseByPhrase::replay);
    m_needTrack << replay;
    m_phraseMenu->addSection(QStringLiteral("Repeat each phrase"));
    m_repeatGroup = new QActionGroup(this);
    for (int n = 1; n <= PhraseByPhrase::kMaximumRepeats; ++n) {
        auto* item =
            C::addCommand(m_phraseMenu, QStringLiteral("repeatPhrase %1").arg(n),
                          n == 1 ? QStringLiteral("1 time") : QStringLiteral("%1 times").arg(n));
        item->setCheckable(true);
        // refresh() compares this number with repeatCount() to choose the checked item.
        item->setData(n);
        m_repeatGroup->addAction(item);
        connect(item, &QAction::triggered, &phrases,
                [this, n] { m_model.phrases().setRepeatCount(n); });
    }

    // The dialog is built anew for each question. Whatever is not one of the two added buttons,
    // Cancel and Escape included, comes out as cancel, so leaving the dialog changes nothing.
    m_askMerge = [this](const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Cancel, m_dialogParent);
        auto* addButton = box.addButton(QStringLiteral("Add to Them"), QMessageBox::AcceptRole);
        auto* replaceButton =
            box.addButton(QStringLiteral("Replace Them"), QMessageBox::DestructiveRole);
        // Pressing Return adds, the answer that keeps the existing markers.
        box.setDefaultButton(addButton);
        box.exec();
        if (box.clickedButton() == addButton)
            return Answer::add;
        if (box.clickedButton() == replaceButton)
            return Answer::replace;
        return Answer::cancel;
    };
    m_confirm = [this](const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Cancel, m_dialogParent);
        auto* clearButton = box.addButton(QStringLiteral("Clear"), QMessageBox::DestructiveRole);
        // Return cancels here, so clearing takes a deliberate choice of the other button.
        box.setDefaultButton(QMessageBox::Cancel);
        box.exec();
        return box.clickedButton() == clearButton;
    };
    // Saving starts from the full suggested path, file name included, while opening uses only its
    // folder: "/music/song markers.txt" opens the dialog in "/music", as that file need not exist.
    m_askFile = [this](bool save, const QString& title, const QString& suggested) {
        return save ? QFileDialog::getSaveFileName(m_dialogParent, title, suggested, kLabelFilter)
                    : QFileDialog::getOpenFileName(
                          m_dialogParent, title, QFileInfo(suggested).absolutePath(), kLabelFilter);
    };

    connect(&m_model.player(), &AudioPlayerController::loadStateChanged, this,
            &MarkerCommands::refresh);
    connect(&markers, &TrackMarkers::changed, this, &MarkerCommands::rebuildList);
    connect(&markers, &TrackMarkers::changed, this, &MarkerCommands::refresh);
    connect(&markers, &TrackMarkers::findingPhrasesChanged, this, &MarkerCommands::refresh);
    connect(&phrases, &PhraseByPhrase::enabledChanged, this, &MarkerCommands::refresh);
    connect(&phrases, &PhraseByPhrase::repeatCountChanged, this, &MarkerCommands::refresh);
    rebuildList();
    refresh();
}

// Replaces all three questions at once, so the commands can run without showing dialogs. They are
// called later with no check for an empty function, so each one must be callable.
void MarkerCommands::setDialogs(MergeQuestion merge, Confirmation confirm, FileQuestion file) {
    m_askMerge = std::move(merge);
    m_confirm = std::move(confirm);
    m_askFile = std::move(file);
}

void MarkerCommands::refresh() {
    const auto& markers = m_model.markers();
    const bool ready = markers.ready();
    for (auto* item : m_needTrack)
        item->setEnabled(ready);
    for (auto* item : m_needMarkers)
        item->setEnabled(ready && !markers.list().isEmpty());
    const bool finding = markers.isFindingPhrases();
    // While a search runs the item is off and its title shows the progress; findingPhrasesChanged
    // brings both back.
    m_findPhrases->setEnabled(ready && !finding);
    m_findPhrases->setText(finding ? QStringLiteral("Finding Phrases\u2026")
                                   : QStringLiteral("Find Phrases"));
    m_phraseByPhrase->setChecked(m_model.phrases().isEnabled());
    const int repeats = m_model.phrases().repeatCount();
    for (auto* item : m_repeatGroup->actions())
        item->setChecked(item->data().toInt() == repeats);
}

void MarkerCommands::rebuildList() {
    // Only items that an earlier call added are in m_listItems, so the fixed entries stay. Each is
    // taken off the menu at once but deleted later, because the rebuild may have been set off by
    // an item whose triggered signal is still being delivered.
    for (auto* item : m_listItems) {
        m_menu->removeAction(item);
        item->deleteLater();
    }
    m_listItems.clear();
    const MarkerList& list = m_model.markers().list();
    if (list.isEmpty()) {
        auto* none = new QAction(QStringLiteral("No Markers"), m_menu);
        none->setEnabled(false);
        m_menu->addAction(none);
        // The placeholder goes in the list as well, so the next rebuild removes it like a marker
        // item.
        m_listItems << none;
        return;
    }
    // Decided once from the track's duration, not for each marker, so the times in the list all
    // have the same form.
    const bool hours = TimeFormatting::needsHours(m_model.player().duration());
    for (int i = 0; i < list.size(); ++i) {
        auto* item = PlayerCommands::addCommand(m_menu, QStringLiteral("marker %1").arg(i),
                                                PlayerCommands::menuTitle(list.menuText(i, hours)));
        // The item holds an index, not a marker. This is right only because changed rebuilds the
        // list whenever markers are added, removed or reordered.
        connect(item, &QAction::triggered, this, [this, i] { m_model.markers().goTo(i); });
        m_listItems << item;
    }
}

// Returns how new markers should join the present ones, or nullopt when the user cancels, which
// callers must take as doing nothing.
std::optional<TrackMarkers::Merge> MarkerCommands::askMerge(const QString& title,
                                                            const QString& text) {
    // With no markers there is nothing to lose and nothing to choose between, so no question is
    // asked.
    if (m_model.markers().list().isEmpty())
        return TrackMarkers::Merge::replace;
    PlayerCommands::closePopovers();
    switch (m_askMerge(title, text)) {
    case Answer::add:
        return TrackMarkers::Merge::add;
    case Answer::replace:
        return TrackMarkers::Merge::replace;
    case Answer::cancel:
        break;
    }
    return std::nullopt;
}

// Puts the label file beside the track. completeBaseName() drops only the last suffix, so
// "/music/song.live.flac" gives "/music/song.live markers.txt". Without a track, or with one that
// is not a local file, there is no folder to suggest and the result is empty.
QString MarkerCommands::suggestedFile() const {
    const auto& track = m_model.player().track();
    if (!track || !track->url.isLocalFile())
        return QString();
    const QFileInfo file(track->url.toLocalFile());
    return file.absolutePath() + QLatin1Char('/') + file.completeBaseName() +
           QStringLiteral(" markers.txt");
}

// For failures that need words: it shows the reason and then emits the markers' own refused
// signal. Commands that merely cannot run at the moment emit the signal alone.
void MarkerCommands::refuse(const QString& why) {
    m_model.player().showNotice(why);
    emit m_model.markers().refused();
}

void MarkerCommands::importMarkers() {
    auto& markers = m_model.markers();
    if (!markers.ready())
        return emit markers.refused();
    PlayerCommands::closePopovers();
    const QString path = m_askFile(false, QStringLiteral("Import Markers"), suggestedFile());
    // An empty path means that the dialog was cancelled. That is the user's choice, not a failure,
    // so there is no notice and no refused signal.
    if (path.isEmpty())
        return;
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    // isFile() turns away folders and paths that do not exist before an attempt to open them.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("Couldn\u2019t open ") + quotedFileName(name));
    // A list of labels is small; anything this large is something else.
    if (file.size() > MarkerLabels::maximumBytes)
        return refuse(quotedFileName(name) +
                      QStringLiteral(" is too large to be a list of markers"));
    // Reads one byte past the limit so that the check below can tell a file of just the largest
    // size from a longer one. The size tested above may be out of date or not reported truly; if
    // the limit is N, N bytes pass and N + 1 are refused, and no more than that is held in memory.
    const QByteArray bytes = file.read(MarkerLabels::maximumBytes + 1);
    const auto parsed = MarkerLabels::parse(bytes, m_model.player().duration());
    if (!parsed || bytes.size() > MarkerLabels::maximumBytes)
        return refuse(quotedFileName(name) + QStringLiteral(" isn\u2019t a text file of labels"));
    // A readable file with no markers skips the question. It is passed on with Merge::add, because
    // replacing with an empty list would mean losing the present markers.
    if (parsed->markers.empty())
        return markers.import(*parsed, TrackMarkers::Merge::add, name);
    const auto merge =
        askMerge(QStringLiteral("Import Markers"),
                 quotedFileName(name) + QStringLiteral(" has ") +
                     markersText(static_cast<int>(parsed->markers.size())) +
                     QStringLiteral(". This file has ") + markersText(markers.list().size()) +
                     QStringLiteral(" already: add the imported ones to them, or replace them?"));
    // No value means that the question was cancelled, and the parsed markers are dropped.
    if (merge)
        markers.import(*parsed, *merge, name);
}

void MarkerCommands::exportMarkers() {
    auto& markers = m_model.markers();
    if (!markers.ready() || markers.list().isEmpty())
        return emit markers.refused();
    PlayerCommands::closePopovers();
    const QString path = m_askFile(true, QStringLiteral("Export Markers"), suggestedFile());
    if (path.isEmpty())
        return;
    const QString name = QFileInfo(path).fileName();
    // QSaveFile writes to a temporary file and puts it in place of the target only in commit(), so
    // an existing file at this path survives a failed export.
    QSaveFile file(path);
    const QByteArray text = markers.exportText();
    // The order matters and the first failure stops the rest. A short write, as on a full disk,
    // skips commit(), and the unfinished file is then discarded when file goes out of scope.
    // errorString() describes the step that failed.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        return refuse(QStringLiteral("Couldn\u2019t save ") + quotedFileName(name) +
                      QStringLiteral(": ") + file.errorString());
    }
    m_model.player().showNotice(QStringLiteral("Exported ") + markersText(markers.list().size()) +
                                QStringLiteral(" to ") + quotedFileName(name));
}

void MarkerCommands::clearMarkers() {
    auto& markers = m_model.markers();
    if (!markers.ready() || markers.list().isEmpty())
        return emit markers.refused();
    PlayerCommands::closePopovers();
    const auto& track = m_model.player().track();
    // The track is tested for its name alone, so the question can be put together even if the
    // player holds none. Markers are cleared only on an explicit yes.
    if (m_confirm(QStringLiteral("Clear Markers"),
                  QStringLiteral("Clear all ") + markersText(markers.list().size()) +
                      QStringLiteral(" of ") + quotedFileName(track ? track->fileName : QString()) +
                      QStringLiteral("? This can\u2019t be undone.")))
        markers.clear();
}

void MarkerCommands::findPhrases() {
    auto& markers = m_model.markers();
    // The item is disabled while a search runs, but this check also keeps a second search from
    // starting through a direct call.
    if (!markers.ready() || markers.isFindingPhrases())
        return emit markers.refused();
    // The answer is obtained before the search starts, so cancelling costs no work and the merge
    // choice goes along with the request.
    const auto merge =
        askMerge(QStringLiteral("Find Phrases"),
                 QStringLiteral("This file has ") + markersText(markers.list().size()) +
                     QStringLiteral(" already: add the phrases to them, or replace them?"));
    if (merge)
        markers.findPhrases(*merge);
}

} // namespace lentara
