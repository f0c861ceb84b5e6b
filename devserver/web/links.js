// The agent-links page: the buttons that make requests the agent watches.
'use strict';
(function () {
    const $ = function (id) { return document.getElementById(id); };

    async function post(path, body) {
        const reply = await fetch(path, {
            method: 'POST',
            headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
            body: body,
            credentials: 'same-origin',
        });
        return reply.status + ' ' + (await reply.text()).trim();
    }

    function show(id, promise) {
        promise.then(function (text) { $(id).textContent = text; },
                     function (error) { $(id).textContent = String(error); });
    }

    $('sso-set').addEventListener('click', function () {
        show('sso-result', post('/secure/ajax/SecureAjaxModel/setSSO', 'ssoID=sso-1'));
    });
    $('sso-remove').addEventListener('click', function () {
        show('sso-result', post('/secure/ajax/SecureAjaxModel/removeSSO', 'ssoID=sso-1'));
    });
    $('session-check').addEventListener('click', function () {
        show('session-result', window.corvaneSession.check().then(JSON.stringify));
    });
    // An agent link loaded as a resource rather than followed as a link.
    $('quillet-resource').addEventListener('click', function () {
        const image = new Image();
        image.src = this.dataset.href;
    });
})();
