#pragma once
// Threads that work for the interface thread give way to it when both want a processor.
//
// A session's command worker, its presence monitor and a procedure run beside the interface
// thread and, with many dock stations, outnumber it: at the same priority the scheduler gives
// each of them the same share of a busy processor as the thread that handles the user's input
// and paints, so a page's paint waits behind readers' exchanges. Their own work is short
// (a request, an answer, a decode) and mostly waits on the reader, so a lower priority costs
// them little: they are still woken at once when a processor is free.

// Lowers the calling thread's priority below the interface thread's, as far as the system
// lets an unprivileged process; false when the system refused (the thread then keeps its
// priority, which only costs the interface thread its advantage). Call it once, first thing
// in the thread's body; the priority cannot be raised again without privileges.
bool LowerThisThreadBelowInterface();
