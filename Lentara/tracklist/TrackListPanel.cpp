// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracklist/TrackListPanel.h"

#include "PlayerViewModel.h"
#include "commands/AudioFileOpener.h"
#include "commands/FileManagerReveal.h"
#include "recents/PlaybackPositionStore.h"
#include "widgets/SymbolView.h"
#include "widgets/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace lentara {

// Shows the model's track list as a column of reusable row widgets and passes the user's choices
// on to the model or its position store. The constructor builds the header, the menu and a
// two-page stack, then connects the model and player signals to refresh(), the one place where
// rows are made, updated and dropped. Removing or clearing changes the store, not the widgets; the
// rows follow when refresh() next reads the model. m_rows keeps the display order and m_rowsByKey
// finds a record's widget, so refresh() replaces both together. Colours take a separate path
// through applyColors().
TrackListPanel::TrackListPanel(PlayerViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    setFixedWidth(kWidth);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setAccessibleName(QStringLiteral("Track list"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(10, 7, 10, 7);
    headerRow->setSpacing(6);
    m_heading = new QLabel(QStringLiteral("Tracks"), header);
    auto headingFont = Theme::caption();
    headingFont.setWeight(QFont::DemiBold);
    m_heading->setFont(headingFont);
    headerRow->addWidget(m_heading);
    headerRow->addStretch(1);
    m_count = new QLabel(header);
    m_count->setFont(Theme::caption2());
    headerRow->addWidget(m_count);
    m_optionsButton = new QToolButton(header);
    m_optionsButton->setAutoRaise(true);
    // A click on the button leaves the keyboard focus where it was.
    m_optionsButton->setFocusPolicy(Qt::NoFocus);
    m_optionsButton->setIconSize(QSize(18, 18));
    m_optionsButton->setAccessibleName(QStringLiteral("Track list options"));
    m_optionsButton->setCursor(Qt::PointingHandCursor);
    headerRow->addWidget(m_optionsButton);
    column->addWidget(header);

    m_optionsMenu = new QMenu(this);
    connect(m_optionsMenu->addAction(QStringLiteral("Add Track…")), &QAction::triggered, this,
            &TrackListPanel::addTrack);
    m_clearSeparator = m_optionsMenu->addSeparator();
    m_clearAction = m_optionsMenu->addAction(QStringLiteral("Clear List"));
    connect(m_clearAction, &QAction::triggered, this, [this] { m_model.positionStore().clear(); });
    // Shown without the menu arrow a menu button would draw.
    connect(m_optionsButton, &QToolButton::clicked, this, [this] {
        // The menu opens with its corner at the lower left of the button. popup() returns at once
        // rather than waiting for a choice, so the actions report through their own connections.
        m_optionsMenu->popup(m_optionsButton->mapToGlobal(QPoint(0, m_optionsButton->height())));
    });

    m_divider = new QWidget(this);
    m_divider->setFixedHeight(1);
    // The line is nothing but this background; applyColors() gives it its colour.
    m_divider->setAutoFillBackground(true);
    column->addWidget(m_divider);

    m_content = new QStackedWidget(this);
    column->addWidget(m_content, 1);

    auto* empty = new QWidget(m_content);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(16, 0, 16, 0);
    emptyColumn->setSpacing(6);
    emptyColumn->addStretch(1);
    auto* symbol = new SymbolView(QStringLiteral("music.note.list"), 22, 1.3, empty);
    symbol->setForeground(Theme::Foreground::tertiary);
    emptyColumn->addWidget(symbol, 0, Qt::AlignHCenter);
    m_emptyText = new QLabel(QStringLiteral("Tracks you open appear here"), empty);
    m_emptyText->setFont(Theme::caption());
    m_emptyText->setAlignment(Qt::AlignHCenter);
    m_emptyText->setWordWrap(true);
    emptyColumn->addWidget(m_emptyText);
    emptyColumn->addStretch(1);
    // This becomes page 0 and the scroll area below page 1. refresh() picks the page by index, so
    // the order of the two calls must stay.
    m_content->addWidget(empty);

    m_scroll = new QScrollArea(m_content);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_rowsHost = new QWidget;
    m_rowsHost->setAutoFillBackground(false);
    m_rowsLayout = new QVBoxLayout(m_rowsHost);
    m_rowsLayout->setContentsMargins(6, 6, 6, 6);
    m_rowsLayout->setSpacing(2);
    // Takes up the spare height so that the rows stay packed at the top. refresh() inserts the
    // rows in front of it.
    m_rowsLayout->addStretch(1);
    m_scroll->setWidget(m_rowsHost);
    m_content->addWidget(m_scroll);

    // Runs only now because it touches the labels, the divider and the button, which must all
    // exist.
    applyColors();

    connect(&m_model, &PlayerViewModel::recentsChanged, this, &TrackListPanel::refresh);
    auto& player = m_model.player();
    connect(&player, &AudioPlayerController::trackChanged, this, &TrackListPanel::refresh);
    connect(&player, &AudioPlayerController::isPlayingChanged, this, &TrackListPanel::refresh);
    refresh();
}

QString TrackListPanel::countText() const {
    return m_count->text();
}

QList<TrackRow*> TrackListPanel::rows() const {
    return m_rows;
}

// Reads the page on show rather than the model, so the answer is as of the last refresh().
bool TrackListPanel::isShowingEmptyState() const {
    return m_content->currentWidget() != m_scroll;
}

// Matches records to existing widgets by key, then lays the rows out again in record order. With
// rows A, B, C and records C, A, D, the widgets of C and A are reused, D gets a new one and B is
// dropped.
void TrackListPanel::refresh() {
    const auto records = m_model.trackList();
    const bool playing = m_model.player().isPlaying();

    QList<TrackRow*> ordered;
    QHash<QString, TrackRow*> byKey;
    for (size_t i = 0; i < records.size(); ++i) {
        const auto& record = records[i].record;
        // Taking the entry out means a widget is handed out only once: a second record with the
        // same key would get a row of its own instead of sharing one.
        TrackRow* row = m_rowsByKey.take(record.key);
        if (!row) {
            row = new TrackRow(m_rowsHost);
            // Connected only when the row is made. A reused row still has its connections, and
            // adding them again would open the file twice for one click.
            connect(row, &TrackRow::openRequested, this,
                    [this](const RecentAudioFile& track) { m_model.openRecent(track); });
            connect(row, &TrackRow::removeRequested, this, [this](const RecentAudioFile& track) {
                m_model.positionStore().removeEntry(track.key);
            });
            connect(row, &TrackRow::revealRequested, this, &TrackListPanel::reveal);
        }
        TrackRow::State state;
        state.track = record;
        state.index = static_cast<int>(i);
        state.isCurrent = records[i].isCurrent;
        // The player has one playing flag for the whole list, so it is applied to the current
        // record alone.
        state.isPlaying = state.isCurrent && playing;
        state.isMissing = records[i].isMissing;
        row->setState(std::move(state));
        ordered.append(row);
        byKey.insert(record.key, row);
    }

    const QSet<TrackRow*> kept(ordered.cbegin(), ordered.cend());
    for (auto* row : std::as_const(m_rows)) {
        if (!kept.contains(row)) {
            // Later: the row may be the sender of the change that removed it.
            row->hide();
            m_rowsLayout->removeWidget(row);
            row->deleteLater();
        }
    }
    // Once the kept rows are out, only the stretch is left in the layout, so inserting at i puts
    // each row exactly at its place. removeWidget() detaches a widget from the layout without
    // hiding or deleting it. For a new row it has no effect.
    for (auto* row : std::as_const(ordered)) {
        m_rowsLayout->removeWidget(row);
    }
    for (qsizetype i = 0; i < ordered.size(); ++i) {
        m_rowsLayout->insertWidget(static_cast<int>(i), ordered[i]);
        // A child created after its parent is already on screen stays hidden until it is shown
        // explicitly.
        ordered[i]->show();
    }
    // Replaced only here, since the removal pass above still needs the old list.
    m_rows = ordered;
    m_rowsByKey = byKey;

    const bool empty = records.empty();
    m_count->setText(
        QStringLiteral("%1/%2").arg(records.size()).arg(PlaybackPositionStore::capacity));
    // Hidden along with Clear List, so that the menu of an empty list does not end in a bare line.
    m_clearSeparator->setVisible(!empty);
    m_clearAction->setVisible(!empty);
    m_content->setCurrentIndex(empty ? 0 : 1);
}

void TrackListPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A file may have gone while the panel was hidden.
    refresh();
}

void TrackListPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

// The colours are copied into the labels, the divider and the icon, so they do not follow a theme
// change by themselves and must be set again. The palettes set here belong to child widgets, so
// they do not bring a new PaletteChange to the panel.
void TrackListPanel::applyColors() {
    // A palette change may arrive while the constructor is still building the parts.
    if (!m_optionsButton || !m_divider) {
        return;
    }
    const auto& pal = palette();
    Theme::setTextColor(m_heading, Theme::foreground(pal, Theme::Foreground::secondary));
    Theme::setTextColor(m_count, Theme::foreground(pal, Theme::Foreground::tertiary));
    Theme::setTextColor(m_emptyText, Theme::foreground(pal, Theme::Foreground::secondary));
    // Changes a copy of the palette in the Window role alone, the role the divider inherits from
    // the panel for its background.
    auto dividerPalette = m_divider->palette();
    dividerPalette.setColor(QPalette::Window,
                            Theme::foreground(pal, Theme::Foreground::quaternary));
    m_divider->setPalette(dividerPalette);
    m_optionsButton->setIcon(Theme::icon(QStringLiteral("ellipsis.circle"), 18,
                                         Theme::foreground(pal, Theme::Foreground::secondary)));
}

void TrackListPanel::addTrack() {
    // Without a chosen file there is no value, and the model is left as it is.
    if (const auto url = AudioFileOpener::presentPanel(window())) {
        m_model.open(*url);
    }
}

// If the store cannot resolve the record, the URL kept in the record is used instead.
void TrackListPanel::reveal(const RecentAudioFile& track) {
    // Where the file is now: a renamed file is found through its bookmark.
    FileManagerReveal::reveal(m_model.positionStore().resolve(track).value_or(track.url()));
}

} // namespace lentara
