// Asks for the session status when a signed-in page opens and then every 15
// seconds, as the server's pages do, and shows the banner while the session is
// locked. window.corvaneSession.check() asks at once and returns the status.
'use strict';
window.corvaneSession = (function () {
    const statusPath = '/secure/ajax/SecureAjaxModel/getSessionStatus';

    async function check() {
        const reply = await fetch(statusPath, { cache: 'no-store', credentials: 'same-origin' });
        const status = JSON.parse(await reply.text());
        const banner = document.getElementById('locked');
        if (banner)
            banner.hidden = !status.locked;
        return status;
    }

    function checkQuietly() {
        check().catch(function () {});
    }

    checkQuietly();
    setInterval(checkQuietly, 15000);
    return { check: check };
})();
