/*
 * Builds and drives the About window: a top-level widget built from a registered interface form,
 * whose buttons lead to tracked link openings, plus two collection views (a credits list and a
 * products grid) that take their data and sizes from this controller. Credits and products are
 * read from the configured files at construction. The window is only created on the first window()
 * call, and loadWindow ends in windowDidLoad, which fills the acknowledgements popover from a
 * markdown file and loads both collection views. The reveal button moves the window between two
 * fixed heights with a spring animation, and the window is destroyed when the application is about
 * to quit.
 */
#include "companion/VLAboutWindowController.h"

#include "companion/SWAnalyticsTracker.h"
#include "companion/SWLinkBuilder.h"
#include "companion/VLAboutCollectionViewCells.h"
#include "companion/VLApplicationIcon.h"
#include "companion/VLMoreProductsButton.h"
#include "controls/VLLinkButton.h"
#include "controls/VLLinkRoundedButton.h"
#include "controls/VLRoundedButton.h"
#include "controls/VLSecondaryWindowKeys.h"
#include "platform/animation/VLAnimatableProperty.h"
#include "platform/animation/VLAnimator.h"
#include "platform/animation/VLSpringAnimation.h"
#include "platform/core/BundleInfo.h"
#include "platform/localization/Localization.h"
#include "platform/text/Markdown.h"
#include "platform/view/FixedSizeWindow.h"
#include "platform/view/VLNibName.h"
#include "platform/view/ViewFrame.h"

#include "ui_VLAboutWindowController.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// The analytics category of every event that trackAndOpen sends from this window.
const QString category = QStringLiteral("About");
constexpr double windowWidth = 470.0;
// Fixed size of the acknowledgements popover; showAcknowledgements places it from this size.
constexpr QSize popoverSize(380, 320);

void registerInterface()
{
    // The function-local static runs its initializer once per process, so the constructor and
    // windowNibName may both call this as often as they like and the form is registered only once.
    static const bool registered = [] {
        // The form is keyed by the class's meta-object name, and its setup callback ignores the
        // controller argument it is given.
        platform::registerInterfaceFile(QString::fromLatin1(VLAboutWindowController::staticMetaObject.className()),
                                        [](QWidget *view, QObject *) {
                                            // The form object is a local: setupUi builds the child
                                            // widgets into view, which owns them. The controller
                                            // later finds them by object name, so the form may go
                                            // out of scope here.
                                            Ui::VLAboutWindowController form;
                                            form.setupUi(view);
                                        });
        return true;
    }();
    Q_UNUSED(registered)
}

// Returns nullopt when the file cannot be opened, so callers can tell a missing file from an empty
// one; the bytes are decoded as UTF-8.
std::optional<QString> readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

// Serves as the factory that the collection views are given instead of a class, one instantiation
// for each cell or supplementary view type.
template <class View>
View *makeView()
{
    return new View;
}

} // namespace

VLAboutWindowController::VLAboutWindowController() : VLAboutWindowController(Configuration{})
{
}

// Credits and products are read here, before any window exists, so the data-source counts are
// ready when the collection views first ask.
VLAboutWindowController::VLAboutWindowController(Configuration configuration, QObject *parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
{
    registerInterface();
    m_credits = VLAboutCredits::creditsFromFile(m_configuration.creditsPath);
    m_products = VLAboutProduct::productsFromFile(m_configuration.productsPath);
    // The windows must go while the application object still exists.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { m_window.reset(); });
}

// Animations attached to the window are removed before m_window's destructor deletes the window.
VLAboutWindowController::~VLAboutWindowController()
{
    if (m_window)
        VLAnimator::removeAllAnimations(m_window.get());
    delete m_acknowledgementsPopover;
}

// Registers first so that a form is in place whenever this name is looked up.
QString VLAboutWindowController::windowNibName()
{
    registerInterface();
    return VLNibNameForClass(staticMetaObject);
}

SWAnalyticsTracker &VLAboutWindowController::tracker() const
{
    // The configured tracker if one was given, otherwise the process-wide default.
    return m_configuration.tracker ? *m_configuration.tracker : SWAnalyticsTracker::defaultTracker();
}

QWidget *VLAboutWindowController::window()
{
    // Loads lazily: the widget and everything inside it only exist after the first call.
    if (!m_window)
        loadWindow();
    return m_window.get();
}

void VLAboutWindowController::showWindow()
{
    // Read before window() runs, because window() itself loads the window. Centring only on the
    // first load leaves a later show wherever the user last moved the window.
    const bool firstShow = !isWindowLoaded();
    QWidget *shown = window();
    if (firstShow)
        vlCenterWindow(shown);
    shown->show();
    shown->raise();
    shown->activateWindow();
}

void VLAboutWindowController::loadWindow()
{
    // Having no parent and the Qt::Window flag makes it a top-level window, owned by the
    // unique_ptr alone.
    m_window = std::make_unique<QWidget>(nullptr, Qt::Window);
    m_window->setObjectName(QStringLiteral("aboutWindow"));
    // Its flags first: changing them later re-parents the window and disturbs its content.
    platform::keepWindowAtItsSize(m_window.get());
    // The form is only applied if one is registered for the name. Without it, every findChild
    // below returns null, and each later use of those pointers checks for that.
    if (const platform::InterfaceFileSetup setup = platform::interfaceFileSetup(windowNibName()))
        setup(m_window.get(), this);
    m_window->setWindowTitle(
        platform::formatWithObjects(platform::localizedString(QT_TRANSLATE_NOOP("Localizable", "About %@")),
                                    {QString::fromLatin1(platform::bundle::name)}));
    // The window is laid out for two heights, with and without the products strip: it keeps the
    // one it has, and only the reveal moves it to the other.
    m_window->setFixedSize(int(windowWidth), int(collapsedHeight));
    VLSecondaryWindowKeys::install(m_window.get());
    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x22));
    m_window->setPalette(palette);
    m_window->setAutoFillBackground(true);

    // Each lookup goes by object name and may come back null if the form lacks that child;
    // connections and later uses are all guarded.
    m_versionLabel = m_window->findChild<QLabel *>(QStringLiteral("versionLabel"));
    m_acknowledgementsButton = m_window->findChild<VLRoundedButton *>(QStringLiteral("acknowledgementsButton"));
    m_visitSiteButton = m_window->findChild<VLRoundedButton *>(QStringLiteral("visitSiteButton"));
    m_nimbrelLogoButton = m_window->findChild<QPushButton *>(QStringLiteral("nimbrelLogoButton"));
    m_moreButton = m_window->findChild<VLMoreProductsButton *>(QStringLiteral("moreButton"));
    m_creditsCollectionView = m_window->findChild<VLAboutCollectionView *>(QStringLiteral("creditsCollectionView"));
    m_productsCollectionView = m_window->findChild<VLAboutCollectionView *>(QStringLiteral("productsCollectionView"));
    if (auto *icon = m_window->findChild<QLabel *>(QStringLiteral("iconView")))
        icon->setPixmap(VLApplicationIcon::pixmap(icon->size(), m_window->devicePixelRatioF()));
    if (auto *title = m_window->findChild<QLabel *>(QStringLiteral("titleField")))
        title->setText(QString::fromLatin1(platform::bundle::name));

    // The button is passed as the sender so the popover can be placed above it.
    if (m_acknowledgementsButton)
        connect(m_acknowledgementsButton, &VLControl::actionSent, this,
                [this] { showAcknowledgements(m_acknowledgementsButton); });
    if (m_visitSiteButton)
        connect(m_visitSiteButton, &VLControl::actionSent, this, &VLAboutWindowController::visitSite);
    if (m_nimbrelLogoButton)
        connect(m_nimbrelLogoButton, &QPushButton::clicked, this, &VLAboutWindowController::visitNimbrelSite);
    if (m_moreButton)
        connect(m_moreButton, &VLControl::actionSent, this, [this] { toggleOtherProducts(m_moreButton); });

    // The acknowledgements popover: a dark panel above the button that shows it.
    auto *popover = new QWidget(m_window.get(), Qt::Popup);
    popover->setObjectName(QStringLiteral("acknowledgementsPopover"));
    popover->setFixedSize(popoverSize);
    QPalette hudGround = popover->palette();
    hudGround.setColor(QPalette::Window, QColor(0x26, 0x26, 0x2a));
    popover->setPalette(hudGround);
    popover->setAutoFillBackground(true);
    // The text browser sits inside m_popoverView, which sits inside the popover. Both layouts have
    // zero margins, so the browser fills the whole popover.
    m_popoverView = new QWidget(popover);
    m_popoverView->setObjectName(QStringLiteral("popoverView"));
    auto *popoverLayout = new QVBoxLayout(popover);
    popoverLayout->setContentsMargins(0, 0, 0, 0);
    popoverLayout->addWidget(m_popoverView);
    m_webView = new QTextBrowser(m_popoverView);
    m_webView->setObjectName(QStringLiteral("webView"));
    // Links in the acknowledgements open in the system browser instead of replacing the text shown
    // in this view.
    m_webView->setOpenExternalLinks(true);
    m_webView->setFrameShape(QFrame::NoFrame);
    QPalette hud = m_webView->palette();
    hud.setColor(QPalette::Base, QColor(0x26, 0x26, 0x2a));
    hud.setColor(QPalette::Text, Qt::white);
    m_webView->setPalette(hud);
    // The arrow lines get zero height and the page areas no background, so the scroll bar shows
    // only its narrow handle.
    m_webView->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: #26262a; width: 8px; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 70); border-radius: 2px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    auto *viewLayout = new QVBoxLayout(m_popoverView);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    viewLayout->addWidget(m_webView);
    m_acknowledgementsPopover = popover;

    // Runs last because it needs m_webView and the collection view pointers set above.
    windowDidLoad();
}

void VLAboutWindowController::windowDidLoad()
{
    loadAcknowledgements();
    if (m_versionLabel)
        m_versionLabel->setText(
            platform::formatWithObjects(platform::localizedString(QT_TRANSLATE_NOOP("Localizable", "Version %@")),
                                        {QString::fromLatin1(platform::bundle::shortVersion)}));
    // The cell and the header and footer factories are registered under their reuse identifiers
    // before reloadData, so dequeueing during the reload can find them.
    if (m_creditsCollectionView) {
        m_creditsCollectionView->setDataSource(this);
        m_creditsCollectionView->setCollectionViewLayout(std::make_unique<VLAboutCollectionViewListLayout>());
        m_creditsCollectionView->registerClassForCellWithReuseIdentifier(
            makeView<VLAboutCollectionViewCreditCell>, VLAboutCollectionViewCreditCell::reuseIdentifier());
        m_creditsCollectionView->registerClassForSupplementaryViewOfKindWithReuseIdentifier(
            makeView<VLAboutCollectionViewCreditHeader>, VLAboutCollectionViewListLayoutHeaderKind,
            VLAboutCollectionViewCreditHeader::reuseIdentifier());
        m_creditsCollectionView->registerClassForSupplementaryViewOfKindWithReuseIdentifier(
            makeView<VLAboutCollectionViewCreditFooter>, VLAboutCollectionViewListLayoutFooterKind,
            VLAboutCollectionViewCreditFooter::reuseIdentifier());
        m_creditsCollectionView->reloadData();
    }
    if (m_productsCollectionView) {
        auto grid = std::make_unique<VLAboutCollectionViewHorizontalGridLayout>();
        // The products grid lays its items out without item padding; the side insets come from
        // collectionViewLayoutInsetForSectionAtIndex.
        grid->setItemPaddingEnabled(false);
        m_productsCollectionView->setDataSource(this);
        m_productsCollectionView->setCollectionViewLayout(std::move(grid));
        m_productsCollectionView->registerClassForCellWithReuseIdentifier(
            makeView<VLAboutCollectionViewProductCell>, VLAboutCollectionViewProductCell::reuseIdentifier());
        m_productsCollectionView->reloadData();
    }
}

void VLAboutWindowController::loadAcknowledgements()
{
    // Each early return leaves the browser empty: no browser, an unreadable markdown file, or a
    // failed conversion to HTML.
    if (!m_webView)
        return;
    const std::optional<QString> markdown = readText(m_configuration.acknowledgementsPath);
    if (!markdown)
        return;
    const std::optional<QString> html = platform::htmlStringWithMarkdown(*markdown);
    if (!html)
        return;
    // The style sheet is optional. It is set before setHtml because a document's default style
    // sheet applies to HTML inserted after it is set.
    if (const std::optional<QString> styleSheet = readText(m_configuration.acknowledgementsStyleSheetPath))
        m_webView->document()->setDefaultStyleSheet(*styleSheet);
    m_webView->setHtml(*html);
}

void VLAboutWindowController::trackAndOpen(const QString &action, const QString &label,
                                           const std::optional<QString> &linkAction)
{
    // The event is always tracked, but a link opens only when linkAction is given; the products
    // reveal passes nullopt and only tracks.
    tracker().trackEventWithParameters(SWAnalyticsTracker::eventParameters(category, action, label));
    if (!linkAction)
        return;
    // An environment given in the configuration takes the place of the current one when the
    // tracking URL is built.
    const SWTrackingEnvironment environment = m_configuration.environment ? *m_configuration.environment
                                                                          : SWTrackingEnvironment::current();
    QDesktopServices::openUrl(SWLinkBuilder::standartTdsURLWithAction(*linkAction, environment));
}

void VLAboutWindowController::showAcknowledgements(QWidget *sender)
{
    if (!m_acknowledgementsPopover)
        return;
    // Above the sender, centred on it.
    QRect frame(QPoint(0, 0), m_acknowledgementsPopover->size());
    // Without a sender the popover stays at the screen origin. With one, its bottom lands 6 px
    // above the sender's top: a sender whose top is at y 400 puts the popover's bottom row at 394
    // and, at its height of 320, its top at 75.
    if (sender) {
        const QRect anchor(sender->mapToGlobal(QPoint(0, 0)), sender->size());
        frame.moveCenter(anchor.center());
        frame.moveBottom(anchor.top() - 6);
    }
    m_acknowledgementsPopover->setGeometry(frame);
    m_acknowledgementsPopover->show();
}

void VLAboutWindowController::visitSite()
{
    // Link button and logo button both track as "Visit Site" and differ only in label and link
    // action.
    trackAndOpen(QStringLiteral("Visit Site"), QStringLiteral("Link"), QStringLiteral("productpage"));
}

void VLAboutWindowController::visitNimbrelSite()
{
    trackAndOpen(QStringLiteral("Visit Site"), QStringLiteral("Logo"), QStringLiteral("nimbrelsite"));
}

void VLAboutWindowController::visitCountryOfOrigin()
{
    trackAndOpen(QStringLiteral("Visit Site"), VLAboutCollectionViewCreditFooter::countryOfOriginLabel(),
                 VLAboutCollectionViewCreditFooter::countryOfOriginAction);
}

void VLAboutWindowController::toggleOtherProducts(VLMoreProductsButton *sender)
{
    // A null sender counts as off, so the window collapses.
    const bool on = sender && sender->isOn();
    if (on)
        trackAndOpen(QStringLiteral("More Products"), QStringLiteral("Reveal"), std::nullopt);
    QWidget *shown = window();
    const double height = on ? expandedHeight : collapsedHeight;
    // The top edge stays; the window grows or shrinks at the bottom.
    QRectF target(shown->geometry());
    target.setHeight(height);
    auto spring = VLSpringAnimation::animationWithPropertyNamed(kVLWindowFrame);
    // Bounciness is set to zero and the target is the whole frame rectangle, animated through the
    // window frame property.
    spring->setSpringBounciness(0.0);
    spring->setToValue(target);
    // Free between the two heights while the spring runs; fixed again where it ends. A spring
    // replaced by the next toggle ends unfinished and leaves the range to its successor.
    shown->setMinimumHeight(int(collapsedHeight));
    shown->setMaximumHeight(int(expandedHeight));
    // The QPointer lets the completion do nothing if the window is gone by then. The height is
    // fixed only when the spring finished rather than being removed.
    spring->setCompletionBlock([window = QPointer<QWidget>(shown), height](VLAnimation *, bool finished) {
        if (finished && window)
            window->setFixedHeight(int(height));
    });
    // Any spring still running under the same key is removed before the new one is added, so
    // toggles never stack two springs on the window.
    VLAnimator::removeAnimationForKey(shown, moreProductsAnimationKey);
    VLAnimator::addAnimationForKey(shown, spring, moreProductsAnimationKey);
}

int VLAboutWindowController::numberOfSectionsInCollectionView(VLAboutCollectionView *collectionView)
{
    // The credits list has one section per credit group; the products grid always has a single
    // section.
    return collectionView == m_creditsCollectionView ? int(m_credits.size()) : 1;
}

int VLAboutWindowController::collectionViewNumberOfItemsInSection(VLAboutCollectionView *collectionView, int section)
{
    if (collectionView == m_creditsCollectionView)
        return section >= 0 && section < m_credits.size() ? int(m_credits.at(section).names().size()) : 0;
    return int(m_products.size());
}

QWidget *VLAboutWindowController::collectionViewCellForItemAtIndexPath(VLAboutCollectionView *collectionView,
                                                                       const VLIndexPath &indexPath)
{
    if (collectionView == m_creditsCollectionView) {
        auto *cell = static_cast<VLAboutCollectionViewCreditCell *>(
            collectionView->dequeueReusableCellWithIdentifier(VLAboutCollectionViewCreditCell::reuseIdentifier()));
        if (cell)
            cell->setTitle(m_credits.value(indexPath.section).names().value(indexPath.item));
        return cell;
    }
    auto *cell = static_cast<VLAboutCollectionViewProductCell *>(
        collectionView->dequeueReusableCellWithIdentifier(VLAboutCollectionViewProductCell::reuseIdentifier()));
    // The index is bounds-checked; out of range, the dequeued cell is returned unfilled.
    if (cell && indexPath.item >= 0 && indexPath.item < m_products.size()) {
        const VLAboutProduct &product = m_products.at(indexPath.item);
        cell->setImage(product.image());
        cell->setTitle(product.title());
        cell->setSubtitle(product.subtitle());
    }
    return cell;
}

QWidget *VLAboutWindowController::collectionViewViewForSupplementaryViewOfKindInSection(
    VLAboutCollectionView *collectionView, const QString &kind, int section)
{
    // Only the credits list has headers and footers; any other view or kind gets nullptr.
    if (collectionView != m_creditsCollectionView)
        return nullptr;
    if (kind == VLAboutCollectionViewListLayoutHeaderKind) {
        auto *header = static_cast<VLAboutCollectionViewCreditHeader *>(
            collectionView->dequeueReusableSupplementaryViewOfKindWithReuseIdentifier(
                kind, VLAboutCollectionViewCreditHeader::reuseIdentifier()));
        if (header)
            header->setTitle(m_credits.value(section).title());
        return header;
    }
    if (kind == VLAboutCollectionViewListLayoutFooterKind) {
        auto *footer = static_cast<VLAboutCollectionViewCreditFooter *>(
            collectionView->dequeueReusableSupplementaryViewOfKindWithReuseIdentifier(
                kind, VLAboutCollectionViewCreditFooter::reuseIdentifier()));
        // A footer's country-of-origin request leads to the tracked link opening in
        // visitCountryOfOrigin.
        if (footer)
            connect(footer, &VLAboutCollectionViewCreditFooter::countryOfOriginRequested, this,
                    &VLAboutWindowController::visitCountryOfOrigin);
        return footer;
    }
    return nullptr;
}

void VLAboutWindowController::collectionViewDidSelectItemAtIndexPath(VLAboutCollectionView *collectionView,
                                                                     const VLIndexPath &indexPath)
{
    // Only selections in the products grid with an index inside the product list do anything.
    if (collectionView != m_productsCollectionView || indexPath.item < 0 || indexPath.item >= m_products.size())
        return;
    const QString action = m_products.at(indexPath.item).action();
    // The product's action string serves as both the event label and the link action.
    trackAndOpen(QStringLiteral("More Products"), action, action);
}

QMarginsF VLAboutWindowController::collectionViewLayoutInsetForSectionAtIndex(VLAboutCollectionView *collectionView,
                                                                              VLAboutCollectionViewLayout *layout,
                                                                              int section)
{
    Q_UNUSED(collectionView)
    Q_UNUSED(layout)
    Q_UNUSED(section)
    return QMarginsF(23.0, 0.0, 23.0, 0.0);
}

QSizeF VLAboutWindowController::sizeForItemInCollectionView(VLAboutCollectionView *collectionView)
{
    Q_UNUSED(collectionView)
    return {106.0, 160.0};
}

double VLAboutWindowController::collectionViewHeightForRowAtIndexPath(VLAboutCollectionView *collectionView,
                                                                      const VLIndexPath &indexPath)
{
    Q_UNUSED(collectionView)
    Q_UNUSED(indexPath)
    return 20.0;
}

double VLAboutWindowController::collectionViewHeightForHeaderInSection(VLAboutCollectionView *collectionView,
                                                                       int section)
{
    if (collectionView != m_creditsCollectionView)
        return 0.0;
    // The first section's header is 45 high, leaving more room at the top of the list; each later
    // header is 38.
    return section == 0 ? 45.0 : 38.0;
}

double VLAboutWindowController::collectionViewHeightForFooterInSection(VLAboutCollectionView *collectionView,
                                                                       int section)
{
    if (collectionView != m_creditsCollectionView)
        return 0.0;
    // Only the last section gets a footer. With no credits the last index is −1, so no section
    // matches and no footer shows.
    return section == int(m_credits.size()) - 1 ? 45.0 : 0.0;
}
