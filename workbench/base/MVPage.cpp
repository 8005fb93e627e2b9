/*
 * Gives the device pages their default answers and lets a page see events aimed at the widgets
 * beneath it. A page registers its event types through FilterEventsBelow; one shared relay,
 * installed on the application, climbs from the event's target to the nearest registered page and
 * calls that page's eventFilter. The page's destructor takes it out of the relay again.
 */
#include "workbench/base/MVPage.h"

#include "framework/core/LanguageTable.h"

#include <QApplication>
#include <QHash>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace {

// The application filter behind CMVPage::FilterEventsBelow. User-interface thread only.
class PageEventRelay : public QObject {
public:
    static PageEventRelay* Instance(bool create)
    {
        static QPointer<PageEventRelay> relay;   // the application owns it
        if (!relay && create && qApp)
            relay = new PageEventRelay(qApp);
        return relay;
    }

    void Add(CMVPage* page, std::initializer_list<QEvent::Type> types)
    {
        // Installed only while some page listens, so that a program without pages pays nothing.
        if (m_pages.isEmpty())
            qApp->installEventFilter(this);
        std::vector<QEvent::Type>& wanted = m_pages[page];
        // A second call for the same page replaces its earlier types instead of adding to them.
        wanted.assign(types.begin(), types.end());
        for (QEvent::Type type : types) {
            if (std::find(m_types.begin(), m_types.end(), type) == m_types.end())
                m_types.push_back(type);
        }
    }

    void Remove(CMVPage* page)
    {
        if (m_pages.remove(page) && m_pages.isEmpty()) {
            qApp->removeEventFilter(this);
            // Until the last page leaves, m_types only grows, so it may hold types no page still
            // wants; eventFilter therefore checks the page's own list too.
            m_types.clear();
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (std::find(m_types.begin(), m_types.end(), type) == m_types.end() || !watched->isWidgetType())
            return false;
        // The nearest page above the widget within its window, as QWidget::isAncestorOf sees it.
        for (auto* widget = static_cast<QWidget*>(watched); widget; widget = widget->parentWidget()) {
            const auto found = m_pages.constFind(widget);
            if (found != m_pages.constEnd()) {
                const std::vector<QEvent::Type>& wanted = found.value();
                // The nearest registered page decides alone: a page further up is not asked.
                if (std::find(wanted.begin(), wanted.end(), type) == wanted.end())
                    return false;
                QObject* page = found.key();   // its eventFilter is public in QObject
                return page->eventFilter(watched, event);
            }
            // Tested after the lookup, so a page that is itself a window is still found, while
            // events in a dialog never reach the page that owns it.
            if (widget->isWindow())
                break;
        }
        return false;
    }

private:
    using QObject::QObject;

    QHash<QWidget*, std::vector<QEvent::Type>> m_pages;
    std::vector<QEvent::Type> m_types;   // every type some page asked for
};

}  // namespace

// Both strings are kept as pointers, not copied, so they must outlive the page.
CMVPage::CMVPage(const char* className, int dialogId, unsigned titleStringId, const char* literalTitle)
    : CMirvaneBaseDlg(dialogId), m_className(className), m_nTemplateId(dialogId), m_nTitleId(titleStringId), m_literalTitle(literalTitle)
{
}

CMVPage::~CMVPage()
{
    // Passing false keeps a page that never asked for events from creating the relay as it dies.
    if (PageEventRelay* relay = PageEventRelay::Instance(false))
        relay->Remove(this);
}

void CMVPage::FilterEventsBelow(std::initializer_list<QEvent::Type> types)
{
    if (PageEventRelay* relay = PageEventRelay::Instance(true))
        relay->Add(this, types);
}

QString CMVPage::GetTitle()
{
    // A literal title wins over the string id.
    return m_literalTitle ? QString::fromLatin1(m_literalTitle) : LoadStrUtf8(m_nTitleId);
}

BOOL CMVPage::OnCommandDone(CNFC_Command*)
{
    return TRUE;
}

void CMVPage::OnActivatePage() {}
