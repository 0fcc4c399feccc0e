// SPDX-License-Identifier: GPL-3.0-or-later
// The doctor-revision panel of the approval pane ("+ 新的方案"): the doctor chooses a
// tooth by a double click in the 3-D view, moves or turns it with the gizmo at the
// final treatment step, extracts or restores teeth, compares the revision with the
// scheme as it came and the initial state side by side, writes the new scheme's text
// and a message, and submits (a rejection of the audit, then the revised scheme file
// when anything was edited). The scheme logic is QvSchemeRevision; this view picks,
// drags the gizmo, keeps the views and the step bar in step and draws the panel
// (DoctorRevisionPanel.cpp; the submission is DoctorRevisionSubmit.cpp). One
// submission at a time; before its rejection is sent it ends with the revision or the
// view, once sent only the quit ends it (its scheme goes from memory whatever view or
// case is open, and the doctor is told its end); its scheme file is gone once read. It
// goes to the service, and with the cookies, of the session it was sent in; what it says
// after that session's sign-out waits for the doctor who sent it (platform::TellDoctor).
// GUI thread only.
#pragma once

#include "app/panes/CreateNewSchemeView.h"
#include "core/collision/QvSchemeRevision.h"
#include "core/geometry/QvGDI.h"
#include "core/measure/QvRevisionMovementTable.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class Work;
}
class QLabel;
class QTemporaryDir;
class QTextEdit;
class NSButtonEx;
class QvAuxTransform;
class QvEntity;
class QvObject;
class QvScheme;
class QvTreatStep;
class QvView;
class RVButton;
class RVProgressIndicator;
class RivelaDoc;
class RivelaView;
enum class RVViewDirection;

// Where the revised scheme file goes and whether there is one to send.
struct RVRevisionSchemeFile {
    bool shouldUpload = false;
    QString path; // empty when nothing was written
    // The submission's own folder, which holds the file: both go with the last copy.
    std::shared_ptr<QTemporaryDir> folder;
};

class DoctorRevisionView : public CreateNewSchemeView {
    Q_OBJECT
public:
    explicit DoctorRevisionView(QWidget* parent = nullptr);
    ~DoctorRevisionView() override;

    // Makes this view the approval pane's revision view.
    static void Register();

    bool Initialize() override;
    void Clear() override;
    void setupSubviews() override;
    void setIsDemoCase(bool demo) override;

    void LButtonDownCallback(const QvGDIPoint& p) override;
    void DragingCallback(const QvGDIPoint& p) override;
    void LButtonUpCallback(const QvGDIPoint& p) override;
    void OnLButtonDblClkCallback(const QvGDIPoint& p) override;

    // Panel actions.
    void undoAction();
    void OnBtnClickExtract();
    void OnBtnClickFDI(int fdi);
    void submitAction();
    void cancelAction();

    // The compare bar, through the shared mediator. A comparison splits the revision's
    // one view only (not the bracket pane's four): false when it did not start. Ending
    // it outside a comparison changes nothing.
    bool startSchemeCompare();
    void quitSchemeCompare();
    void compareClickSection(int section, int col);
    void approveSchemeEditType(unsigned type);
    // The two views end from outside while comparing: the comparison ends with them.
    void endCompareWithViews();
    // The sub tool bar and the model moves, repeated in the other view while comparing.
    void repeatInOtherView(RVViewDirection direction, bool on);
    void repeatGumInOtherView(bool on);
    void repeatMoveInOtherView(const QvGDIPoint& p, bool rotate);

    // The table of the step (null: the zero table); the drawn columns.
    void updateMoveData(const QvTreatStep* step, const QvScheme* scheme);
    const QvMovementTableColumns& dataArray() const { return m_dataArray; }

    QvSchemeRevision& revision() { return m_revision; }
    // The case's lower gum at its own placement in every view (after every gum rebuild
    // of the revision).
    static void initGumTransform();
    // What a double click finds under the pointer: the 3-D view's selection buffer unless
    // set (tests without a 3-D view set their own).
    void setPicker(std::function<QvObject*(const QvGDIPoint&)> pick) { m_pick = std::move(pick); }
    QvAuxTransform* auxTransform() const { return m_pAuxTransform; }
    QvScheme* leftScheme() const { return m_leftScheme; }
    QvScheme* rightScheme() const { return m_rightScheme; }
    QvView* leftView() const { return m_leftView; }
    QvView* rightView() const { return m_rightView; }
    bool canEdit() const;
    QTextEdit* schemeTextView() const { return m_schemeTextView; }
    QTextEdit* suggestTextView() const { return m_suggestTextView; }
    RVButton* submitBtn() const { return m_submitBtn; }
    RVButton* cancelBtn() const { return m_cancelBtn; }
    NSButtonEx* undoButton() const { return m_undoButton; }
    NSButtonEx* extractToothButton() const { return m_extractToothButton; }
    const std::vector<QPointer<RVButton>>& fdiButtons() const { return m_fdiButtons; }
    // The window point of a model point in the view as last drawn (the render's
    // ProjectToWindow, GL y upwards, cut to whole pixels).
    static QvGDIPoint ProjectToWindow(const QvView& view, const QvPoint& point);

    // Writes the current scheme of the document as caseNo.RVS into a folder of its own
    // inside folder, made private to the user (platform::PrivateFolder: a link or
    // another account's folder in its place is left alone and a fresh folder of ours
    // used instead), so that no two submissions share a file. No file and no upload
    // without edits; an empty path with shouldUpload for a case number that is empty or
    // names another folder, when no private folder can be had, or when the writing
    // failed.
    static RVRevisionSchemeFile SaveSchemeFile(RivelaDoc& doc, const QString& caseNo, const QString& folder,
                                               bool hasEdits);
    // The per-user folder of revised scheme files.
    static QString SchemeFolder();
    // This view holds a submission out: the rejection or the upload has not answered yet.
    bool submitting() const { return m_submission != nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Receivers;
    struct Submission;
    QvTreatStep* selectTooth(const QvGDIPoint& p);
    QvObject* pickObject(const QvGDIPoint& p);
    QvToothBase* pickTooth(const QvGDIPoint& p);
    void clearSelectTooth();
    QvView* otherView() const;
    void showTransform();
    void refreshView();
    // The panel's rows and buttons for its width (set by the approval pane's scroll view).
    void layoutPanel();
    void addFDIButton(int fdi);
    void layoutExtractToothBtn();
    void rebuildFDIButtons();
    void updateStepMoveData(QvToothBase* tooth);
    void updateDrawInfoFromScheme();
    // Per view, the teeth and pontics of the scheme it shows (left for the left half of
    // a comparison, right for every other view) and of the drawn jaw.
    void updateExtraTooth(QvScheme* left, QvScheme* right);
    void updateCompareAttachments();
    void updateComparePontics();
    static void forgetInViews(QvAttachment* attachment);
    void dropAttachments(const std::vector<QvScheme*>& schemes);
    enum class Told { Nothing, Message, Error, Success };
    // After the rejection was accepted: the scheme from memory, under the scheme id it issued.
    static void UploadScheme(const QPointer<DoctorRevisionView>& self, const std::shared_ptr<Submission>& run,
                             const std::shared_ptr<platform::Work>& work, qint64 schemeId);
    // A sent submission's end: the view still holding it lets it go, the doctor is told
    // (a success then closes the revision through successBlock, only in that view).
    static void Settle(const QPointer<DoctorRevisionView>& self, const std::shared_ptr<Submission>& run, Told told,
                       const QString& text);
    // The view lets go of its submission and its indicator goes; one already sent goes on.
    void endSubmission();
    // The 3-D view's double clicks and drags reach this view (from the panel's set-up).
    void listenToMouse();
    RivelaView* mainView() const;
    std::shared_ptr<RivelaDoc> document() const;

    QvSchemeRevision m_revision;
    std::shared_ptr<Receivers> m_receivers;
    QvAuxTransform* m_pAuxTransform = nullptr;
    QvScheme* m_leftScheme = nullptr;
    QvScheme* m_rightScheme = nullptr;
    QvView* m_leftView = nullptr;
    QvView* m_rightView = nullptr;
    std::uint32_t m_selectTypeBackup = 0;
    bool m_running = false;
    std::function<QvObject*(const QvGDIPoint&)> m_pick;
    bool m_built = false;
    QvMovementTableColumns m_dataArray;
    double m_tableHeight = 0.0;

    NSButtonEx* m_undoButton = nullptr;
    NSButtonEx* m_extractToothButton = nullptr;
    RVButton* m_submitBtn = nullptr;
    RVButton* m_cancelBtn = nullptr;
    QTextEdit* m_schemeTextView = nullptr;
    QTextEdit* m_suggestTextView = nullptr;
    RVProgressIndicator* m_indicator = nullptr;
    std::vector<QPointer<RVButton>> m_fdiButtons;
    std::vector<QPointer<QWidget>> m_rows; // the lines, titles and text boxes across the panel
    std::shared_ptr<Submission> m_submission; // the one out, held here only
};
