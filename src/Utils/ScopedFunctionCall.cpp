/*
 * Pairs two actions through one flag, which changes only after an action has returned, so a
 * throwing action leaves it as it was.
 */
#include "Utils/ScopedFunctionCall.h"

#include <exception>

#include <glog/logging.h>

ScopedFunctionCall::ScopedFunctionCall(boost::function<void()> const& enter, boost::function<void()> const& leave,
                                       bool enterNow)
    : m_entered(false)
    , m_enter(enter)
    , m_leave(leave)
{
    if (enterNow)
        ScopeEnter();
}

ScopedFunctionCall::~ScopedFunctionCall()
{
    if (m_entered && m_leave) {
        // An exception leaving a destructor would end the program, so it is logged and dropped
        // here, whereas ScopeLeave lets it through to the caller.
        try {
            m_leave();
        } catch (std::exception const& e) {
            LOG(ERROR) << "Scope leave action failed: " << e.what();
        } catch (...) {
            LOG(ERROR) << "Scope leave action failed";
        }
    }
}

void ScopedFunctionCall::ScopeEnter()
{
    if (!m_entered && m_enter)
        m_enter();
    m_entered = true;
}

void ScopedFunctionCall::ScopeLeave()
{
    if (m_entered && m_leave)
        m_leave();
    m_entered = false;
}

bool ScopedFunctionCall::IsScopeEntered() const
{
    return m_entered;
}
