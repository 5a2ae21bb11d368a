#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QRandomGenerator;
class QSpinBox;
class QTextEdit;
class StaticText;
class SubscriptionTable;
class PictureBox;

// The number of the visible wizard page; changed only by TForm1::ShowPage.
inline int CurrentPage = 0;

// The wizard form: header, six pages and the button bar. Controls keep the form's names (also as
// object names) so the page logic and the tests reach them directly.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    // StartOnShow runs FormShow at the first show; Manual leaves it to the caller (page tests and
    // the screenshot renderer, which have no server).
    enum class StartMode { StartOnShow, Manual };
    explicit TForm1(QWidget* parent = nullptr, StartMode mode = StartMode::StartOnShow);
    ~TForm1() override;

    // Navigation.
    void ShowPage(int Step);
    void NxtBtnClick();
    void PrvBtnClick();
    void CnlBtnClick();
    void AgreeClick();
    void LearnDownloadClick();
    void Reactivate();

    // The first show: connection, language, action, uninstall, captions, table, generator.
    void FormShow();
    // The pieces of FormShow that the screenshot renderer and the tests also use.
    void ApplyRightToLeft();
    void ReduceCaptions();
    void CentreEdition();

    // Page logic, filled in by the page units; an empty hook does nothing.
    std::function<void()> Page1Next;
    std::function<void()> Page2Next;
    std::function<void()> Page3Next;
    std::function<void()> Page6Next;
    std::function<void()> SelClickCheck;
    std::function<void()> UserCountChangeValue;
    std::function<void()> POSUserCountChangeValue;

    // Set by the installation page while its steps run; Cancel then only requests a stop, and
    // StopRequested tells the page that the stop was the user's.
    bool InstallRunning = false;
    bool StopRequested = false;

    // While a handler of the button bar runs (a page's Next waits for the server, the mail or the
    // extraction and pumps messages meanwhile), the form takes no input: page fields, Next and
    // Previous ignore keys and clicks, and no handler of the bar is entered again. Cancel, its
    // Escape key and the window's close stay live while the running step can be stopped
    // (SetCancelLive); otherwise a close waits until the handler is done and is then handled as
    // Cancel.
    bool Busy() const { return busyDepth > 0; }
    void SetCancelLive(bool live) { cancelLive = live; }
    // Closes the wizard for good (the end of an installation, a confirmed Cancel). Any other close
    // request, the window's close button or Alt+F4, goes through Cancel.
    void CloseWizard();

    // The subscription table, created empty by FormShow, and the one-time password's generator.
    std::unique_ptr<SubscriptionTable> DBsT;
    QRandomGenerator* OtpRandom = nullptr;

    // The header band (the top 137 of the form) and the page area below it (536 x 399, holding
    // the six pages), above the button bar. The window shows them whole; where the screen's
    // available area is smaller (a large scale on a small screen), only the page area scrolls.
    QWidget* Header = nullptr;
    QWidget* Body = nullptr;

    // Header.
    PictureBox* Image1 = nullptr;
    PictureBox* Image3 = nullptr;
    QLabel* ZelvorCloudTitle = nullptr;
    QLabel* ZelvorCloudEdition = nullptr;

    // Button bar.
    QWidget* LowerPanel = nullptr;
    QPushButton* PrvBtn = nullptr;
    QPushButton* NxtBtn = nullptr;
    QPushButton* CnlBtn = nullptr;

    // Pages.
    QWidget* Panel1 = nullptr;
    QWidget* Panel2 = nullptr;
    QWidget* Panel3 = nullptr;
    QWidget* Panel4 = nullptr;
    QWidget* Panel5 = nullptr;
    QWidget* Panel6 = nullptr;

    // Page 1.
    QLabel* Label14 = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* email = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* confirmemail = nullptr;
    QLabel* Label15 = nullptr;
    QLineEdit* Password = nullptr;
    QLabel* Label16 = nullptr;
    QLineEdit* ConfirmPassword = nullptr;
    QLabel* Label7 = nullptr;
    QCheckBox* LearnDownload = nullptr;

    // Page 2.
    QLabel* Label3 = nullptr;
    QLineEdit* Phone = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Contact = nullptr;
    QLabel* EstNameL = nullptr;
    QLineEdit* EstName = nullptr;
    QLabel* RegNbrL = nullptr;
    QLineEdit* RegNbr = nullptr;
    QLabel* VATNbrL = nullptr;
    QLineEdit* VATNbr = nullptr;
    QLabel* CountryL = nullptr;
    QComboBox* Country = nullptr;
    QLabel* AddressL = nullptr;
    QLineEdit* Address = nullptr;
    QLabel* DatabaseNameL = nullptr;
    StaticText* DatabaseName = nullptr;

    // Page 3.
    QLabel* Label2 = nullptr;
    QLabel* DBName = nullptr;
    QGroupBox* SelGB = nullptr;
    QListWidget* Sel = nullptr;
    QLabel* UserCountL = nullptr;
    QSpinBox* UserCount = nullptr;
    QLabel* POSUserCountL = nullptr;
    QSpinBox* POSUserCount = nullptr;
    QLabel* UserMonthlyCostL = nullptr;
    StaticText* UserMonthlyCost = nullptr;
    QLabel* POSUserMonthlyCostL = nullptr;
    StaticText* POSUserMonthlyCost = nullptr;
    QLabel* MonthlyChargeL = nullptr;
    StaticText* MonthlyCharge = nullptr;
    QLabel* Label4 = nullptr;

    // Page 4.
    QLabel* OfferText = nullptr;
    QLabel* TotalsTitle = nullptr;
    StaticText* FinalMonthlyCharge = nullptr;
    QLabel* Label21 = nullptr;

    // Page 5: the radio group Agree is a group box with two radio buttons; -1 means no choice.
    QTextEdit* AgreementText = nullptr;
    QGroupBox* Agree = nullptr;
    QRadioButton* AgreeAccept = nullptr;
    QRadioButton* AgreeDecline = nullptr;
    QButtonGroup* AgreeItems = nullptr;
    int AgreeIndex() const;
    void SetAgreeIndex(int index);
    // Puts a text into the agreement memo, centred line by line.
    void SetAgreementText(const QString& text);

    // Page 6.
    QLabel* TimeLeft = nullptr;
    QLabel* TargetDir = nullptr;
    QLabel* CurrentlyProcessing = nullptr;
    QProgressBar* ProgressBar1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildHeader();
    void FitHeaderTitle();
    void BuildButtonBar();
    void BuildPage1();
    void BuildPage2();
    void BuildPage3();
    void BuildPage4();
    void BuildPage5();
    void BuildPage6();
    void ConnectHandlers();
    bool HandleKey(QKeyEvent* key);
    void Uninstall();
    void PutNameInTotalsTitle(const QString& name);

    // One running handler (see Busy); the first show is one too.
    class BusyScope {
    public:
        explicit BusyScope(TForm1& form);
        ~BusyScope();
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        TForm1& form_;
    };
    bool TakesNoInput(QWidget* widget, QEvent* event) const;
    void RequestClose();

    StartMode startMode;
    bool shownOnce = false;
    int busyDepth = 0;
    bool cancelLive = false;
    bool closePending = false;
    bool closing = false;
    bool inCancel = false;
    bool reactivateOnActivation = false;
};
