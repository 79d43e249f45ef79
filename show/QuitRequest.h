// Lets any thread ask the application's event loop to quit. The request is
// posted to the main thread; once the gate is closed (the event loop has ended)
// requests do nothing and touch no object.
#pragma once

class QCoreApplication;

class QuitRequest
{
public:
    QuitRequest() = delete;

    // Main thread, once the application object exists.
    static void open(QCoreApplication* app);
    // Main thread, as soon as the event loop has returned and before the
    // application object is destroyed.
    static void close();
    // Any thread.
    static void post();
};
