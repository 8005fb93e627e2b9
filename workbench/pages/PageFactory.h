#pragma once
// The factory of the device pages: the one place that knows every page class.
//
// Threads: user-interface thread only.

class CMirvaneBaseDlg;

// A new page of that index (0 … 11, MV_PAGE order); null for another index. The caller owns it.
CMirvaneBaseDlg* CreatePage(int pageIndex);
