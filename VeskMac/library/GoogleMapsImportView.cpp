/*
 * Builds the import form and keeps it in step with its GoogleMapsImportModel. Input flows one way:
 * typing goes to setUrlText(), while the button and the Return key call start(). Everything shown
 * flows back the other way, as five change signals of the model all lead to refresh(), which
 * recomputes the whole form from the model. Because refresh() does not depend on which signal
 * came, the order in which the model changes its values does not matter for the final picture.
 * Closing is left to the host through onCancel.
 */
#include "VeskMac/library/GoogleMapsImportView.h"

#include "VeskMac/library/GoogleMapsImportModel.h"
#include "VeskMac/shell/VeskPalette.h"
#include "VeskMac/shell/VeskStyles.h"
#include "platform/foundation/Localization.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace vesk {

using localization::VeskMac;

namespace {

// A small indeterminate progress indicator: an arc turning while it is shown.
class ImportSpinner final : public QWidget {
public:
    explicit ImportSpinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(16, 16);
        m_timer.setInterval(80);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            // Twelve steps of 30 degrees at 80 ms make one turn in about a second; the remainder
            // keeps the angle between 0 and 330.
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    // The timer is tied to visibility, so a hidden spinner causes no wakeups or repaints.
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 2-wide pen reaches 1 beyond this box, so the inset of 2 keeps the ring within the
        // widget.
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        const AppearanceMatch appearance = appearanceOf(palette());
        painter.setPen(QPen(VeskPalette::track().resolved(appearance), 2));
        painter.drawEllipse(box);
        painter.setPen(
            QPen(VeskPalette::textTertiary().resolved(appearance), 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. The
        // negative start therefore makes the arc turn clockwise: an angle of 30 starts it at -480,
        // and its length of 100 degrees is 1600.
        painter.drawArc(box, -m_angle * 16, 100 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

} // namespace

GoogleMapsImportView::GoogleMapsImportView(std::shared_ptr<GoogleMapsImportModel> model, QWidget* parent)
    : QWidget(parent), m_model(std::move(model)) {
    setAutoFillBackground(true);
    setPaletteColor(this, QPalette::Window, VeskPalette::background());
    setFixedWidth(contentWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(spacing);

    auto* title = new QLabel(localized(VeskMac, "Import Google Maps"), this);
    title->setFont(systemFont(20, QFont::Bold));
    column->addWidget(title);

    auto* instruction = new QLabel(localized(VeskMac, "Paste a public Google Maps shared-list link."), this);
    instruction->setFont(systemFont(13));
    column->addWidget(instruction);

    auto* explanation =
        new QLabel(localized(VeskMac, "Vesk will create a new list, import each place, and open "
                                      "the finished list when the import is done."),
                   this);
    explanation->setFont(systemFont(12));
    explanation->setWordWrap(true);
    setTextColor(explanation, VeskPalette::textTertiary());
    column->addWidget(explanation);

    m_url = new QLineEdit(this);
    m_url->setObjectName(QStringLiteral("googleMapsImport.url"));
    m_url->setPlaceholderText(localized(VeskMac, "Google Maps URL"));
    m_url->setAccessibleName(localized(VeskMac, "Google Maps URL"));
    m_url->setClearButtonEnabled(false);
    column->addWidget(m_url);

    // Spinner and status text share one container, so the whole line can be hidden at once and
    // takes no space in the column.
    m_statusRow = new QWidget(this);
    m_statusRow->setObjectName(QStringLiteral("googleMapsImport.status"));
    auto* statusLayout = new QHBoxLayout(m_statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(8);
    m_spinner = new ImportSpinner(m_statusRow);
    m_spinner->setObjectName(QStringLiteral("googleMapsImport.spinner"));
    statusLayout->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_status = new QLabel(m_statusRow);
    m_status->setObjectName(QStringLiteral("googleMapsImport.progress"));
    m_status->setFont(systemFont(13, QFont::Medium));
    statusLayout->addWidget(m_status, 1, Qt::AlignVCenter);
    column->addWidget(m_statusRow);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("googleMapsImport.error"));
    m_error->setFont(systemFont(12));
    m_error->setWordWrap(true);
    setTextColor(m_error, VeskPalette::problemText());
    column->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new VeskSecondaryButton(localized(VeskMac, "Cancel"), false, this);
    cancel->setObjectName(QStringLiteral("googleMapsImport.cancel"));
    // onCancel is looked up at the click, not copied here, so the host may assign it after the
    // view is made.
    connect(cancel, &QAbstractButton::clicked, this, [this] { onCancel(); });
    buttons->addWidget(cancel);
    m_start = new VeskPrimaryButton(localized(VeskMac, "Import List"), false, this);
    m_start->setObjectName(QStringLiteral("googleMapsImport.start"));
    buttons->addWidget(m_start);
    column->addLayout(buttons);

    // The field writes through to the model; the model's own changes come back through refresh.
    connect(m_url, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setUrlText(text); });
    connect(m_start, &QAbstractButton::clicked, this, [this] { m_model->start(); });

    auto* observed = m_model.get();
    // The signals share one signature, which lets a single list hold them. The view is the context
    // object, so the connections end with it even if a running task keeps the model alive longer.
    for (const auto signal :
         {&GoogleMapsImportModel::urlTextChanged, &GoogleMapsImportModel::jobChanged,
          &GoogleMapsImportModel::isStartingChanged, &GoogleMapsImportModel::errorMessageChanged,
          &GoogleMapsImportModel::importJobIdChanged})
        connect(observed, signal, this, &GoogleMapsImportView::refresh);
    // The first call brings the form to the model's present state; without it the status and error
    // rows would show empty until a signal came.
    refresh();
}

GoogleMapsImportView::~GoogleMapsImportView() = default;

void GoogleMapsImportView::keyPressEvent(QKeyEvent* event) {
    // Return, from the field (which lets it through) or as the default button's key anywhere
    // in the view; start() itself refuses while it may not start.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepted even when start() then refuses, so the key does not travel on to the parent
        // widget.
        event->accept();
        m_model->start();
        return;
    }
    // The field lets Escape through too.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        onCancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void GoogleMapsImportView::refresh() {
    const auto& job = m_model->job();
    // While the user types, the model already has the field's text and this is skipped; setText()
    // would move the cursor to the end. It also emits no textEdited, so a change from the model is
    // not written back to it.
    if (m_url->text() != m_model->urlText())
        m_url->setText(m_model->urlText());
    // The field locks at the first job record, not at the press.
    m_url->setEnabled(!job.has_value());

    // From the press until the first job record the row says "Preparing import".
    const bool showsStatus = job || m_model->isStarting() || m_model->importJobId();
    // After a failed start none of the three holds, so the row disappears and the error stands
    // alone. If the stream fails later, the row stays with the last status.
    m_statusRow->setVisible(showsStatus);
    const auto& error = m_model->errorMessage();
    // An error means nothing runs any more, whatever the last record said.
    m_spinner->setVisible((!job || !isTerminal(job->status)) && !error);
    // Set even while the row is hidden, so the text is right whenever it appears.
    m_status->setText(m_model->statusText());

    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));

    // Asked anew at each refresh, because the answer depends on the text, the pending start and
    // the job together.
    m_start->setEnabled(m_model->canStart());
    // The width is fixed, so this adapts the height to the rows just shown or hidden and to a
    // wrapped error text.
    adjustSize();
}

} // namespace vesk
