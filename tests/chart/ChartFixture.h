#pragma once
// Charts read the preference store: keep it away from any real data folder; pin the time
// zone for date axes.

#include "chart/GraphCore.h"
#include "chart/GraphPrefs.h"
#include "framework/core/AppServices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

class ChartFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_SavedFolder = g_strDataFolder;
        g_strDataFolder.clear();
        g_GraphPrefs.Reset();
        const char* tz = std::getenv("TZ");
        m_hadTz = tz != nullptr;
        if (tz)
            m_savedTz = tz;
        SetTz("Europe/Berlin");
    }
    void TearDown() override
    {
        g_GraphPrefs.Reset();
        g_strDataFolder = m_SavedFolder;
        if (m_hadTz)
            ::setenv("TZ", m_savedTz.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    static void SetTz(const char* zone)
    {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Local time to seconds since 1970.
    static double Local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
    {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        tm.tm_isdst = -1;
        return double(std::mktime(&tm));
    }

    // The options the live-measurement and log pages set on their charts: every curve on a
    // scale of its own, the measuring marker with readouts of all curves, a date-time X axis.
    static void UseLivePageOptions(CGraphCore& g)
    {
        g.m_bStepReadout = g.m_bSingleMarkerReadout = g.m_bNoContextMenu = 1;
        g.m_bReadoutAllCurves = g.m_bKeepOwnScale = g.m_bCurveScales = 1;
        g.m_bAutoScaleFromZero = 1;
        g.m_net.m_nXUnit = UNIT_DATETIME;
    }

    QString m_SavedFolder;
    bool m_hadTz = false;
    std::string m_savedTz;
};
