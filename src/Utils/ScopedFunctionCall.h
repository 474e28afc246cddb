#pragma once

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>

// A pair of enter and leave actions with an entered flag; the leave action runs on destruction
// when the scope is entered.
class ScopedFunctionCall : private boost::noncopyable
{
public:
    ScopedFunctionCall(boost::function<void()> const& enter, boost::function<void()> const& leave, bool enterNow);
    ~ScopedFunctionCall();

    void ScopeEnter();
    void ScopeLeave();
    bool IsScopeEntered() const;

private:
    bool m_entered;
    boost::function<void()> m_enter;
    boost::function<void()> m_leave;
};
