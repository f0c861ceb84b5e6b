// Injected into every frame of the agent's pages before the page's own scripts:
// the agent's native functions for the sign-on builder and the server's pages.
// Each one is a synchronous call into the agent through prompt() with a marker
// text; the agent answers with {"r": result} in JSON and decides on the calling
// frame's own origin what the call may do. "_windows_agent_execute" is defined
// only in frames of the account's server (the agent checks it again per call).
(function () {
    'use strict';
    var marker = '\u0001orvix-agent:bridge';
    var serverOrigin = '%SERVER_ORIGIN%';
    var nativePrompt = window.prompt;
    var nativeStringify = JSON.stringify;
    var nativeParse = JSON.parse;

    function call(name, args) {
        var list = [];
        for (var i = 0; i < args.length; i++) {
            var value = args[i];
            list.push(value === undefined || value === null ? '' :
                      typeof value === 'object' ? value : String(value));
        }
        var answer;
        try {
            answer = nativePrompt.call(window, marker,
                                       nativeStringify({f: name, a: list}));
        } catch (e) {
            return undefined;
        }
        if (!answer)
            return undefined;
        try {
            return nativeParse(answer).r;
        } catch (e) {
            return undefined;
        }
    }

    function define(name) {
        var native = function () {
            return call(name, arguments);
        };
        Object.defineProperty(window, name, {value: native, writable: true, configurable: true});
    }

    var names = ['_cvDisableKeyboard', 'getMessage', 'getParamMessage', '_cvImageURL',
                 '_cvGetSSODefinition', '_setSSONamePaneValues', '_cvSaveSSOAdmin',
                 '_cvSaveSSOUser_phase2', '_cvSaveSSOUser', '_cvOverwriteSSOAdmin',
                 '_cvOverwriteSSOUser'];
    names.forEach(define);
    window.overrideBuilderTextFontSize = '';
    ['_cvRefreshQuilletForms', '_cvDisableDebugMode', '_cvDisableSSO', '_cvEnableDebugMode',
     '_cvEnableSSO', '_cvNotifyBuilderStopped', '_cvNotifyBuilderStarted',
     '_cvCloseWizardPage'].forEach(define);
    if (window.location.origin === serverOrigin)
        define('_windows_agent_execute');
})();
