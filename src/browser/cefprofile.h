#pragma once

class QWebEngineProfile;

// Makes a browser profile ready for the agent's views, once per profile: the
// handlers of the agent's schemes (local answers, agent links, images), the
// agent's user agent, and the routing of downloads to the view that asked.
class CefProfile
{
public:
    static void prepare(QWebEngineProfile *profile);
};
