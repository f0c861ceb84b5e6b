// The file browser. It lists the stores the server sends for the user, into which
// the agent merges the local roots of the computer, and browses and changes them
// through the file-services paths. Local roots and server stores use the same
// paths: the agent answers those of local roots itself, the server those of its
// own stores. While requests run, document.body.dataset.busy is "true".
'use strict';
(function () {
    const base = '/tqFileServices/';
    const $ = function (id) { return document.getElementById(id); };
    const state = { store: null, storeName: '', folder: [], running: 0 };

    // Stores and roots carry their path element in the icon: "Folder/" + element.
    function pathElementOf(entry) {
        return String(entry.icon || '').replace(/^Folder\//, '');
    }

    function joined(parts) {
        return parts.map(encodeURIComponent).join('/');
    }

    function here() {
        return joined([state.store].concat(state.folder));
    }

    function selectedNames() {
        return Array.from(document.querySelectorAll('#entries tbody input:checked'))
            .map(function (box) { return box.dataset.name; });
    }

    function report(text) {
        $('status').textContent = text;
    }

    async function request(path, options) {
        state.running += 1;
        document.body.dataset.busy = 'true';
        try {
            const reply = await fetch(base + path, Object.assign(
                { credentials: 'same-origin', cache: 'no-store' }, options || {}));
            const text = await reply.text();
            if (!reply.ok)
                throw new Error(reply.status + ' ' + text.trim());
            return { type: reply.headers.get('Content-Type') || '', text: text };
        } finally {
            state.running -= 1;
            document.body.dataset.busy = state.running > 0 ? 'true' : 'false';
        }
    }

    // The lists the agent rewrites start with a run of blanks; JSON.parse skips them.
    async function requestJson(path) {
        return JSON.parse((await request(path)).text);
    }

    function resultsText(results) {
        if (!Array.isArray(results) || results.length === 0)
            return 'Nothing was changed.';
        return results.map(function (result) {
            return result.name + ': ' + (result.success ? 'done' : 'failed');
        }).join('\n');
    }

    function cell(row, text) {
        const td = document.createElement('td');
        td.textContent = text;
        row.appendChild(td);
        return td;
    }

    function showLocation() {
        $('location').textContent = state.store === null
            ? 'All stores'
            : [state.storeName].concat(state.folder).join(' / ');
    }

    // One row per entry; folders (and roots) open on a click.
    function showEntries(entries, open) {
        const body = $('entries').querySelector('tbody');
        body.textContent = '';
        entries.forEach(function (entry) {
            const row = document.createElement('tr');
            row.dataset.name = entry.name;
            row.dataset.isfile = String(entry.isfile === true);
            const check = document.createElement('input');
            check.type = 'checkbox';
            check.dataset.name = entry.name;
            check.disabled = state.store === null;
            cell(row, '').appendChild(check);
            const name = cell(row, entry.isfile ? entry.name : '');
            if (!entry.isfile) {
                const button = document.createElement('button');
                button.type = 'button';
                button.className = 'open';
                button.textContent = entry.name;
                button.addEventListener('click', function () { open(entry); });
                name.appendChild(button);
            }
            cell(row, entry.size || '');
            cell(row, entry.mdate || '');
            body.appendChild(row);
        });
    }

    async function showRoots() {
        state.store = null;
        state.folder = [];
        showLocation();
        const roots = await requestJson('tqdirectory/list/');
        showEntries(roots, function (root) { openStore(pathElementOf(root), root.name); });
    }

    async function showFolder() {
        showLocation();
        const entries = await requestJson('tqdirectory/list/' + here());
        showEntries(entries, function (folder) {
            state.folder.push(folder.name);
            guarded(showFolder);
        });
    }

    async function openStore(store, name) {
        state.store = store;
        state.storeName = name;
        state.folder = [];
        await guarded(showFolder);
    }

    async function showStores() {
        const stores = await requestJson('tqstore/list');
        const list = $('stores');
        list.textContent = '';
        stores.forEach(function (store) {
            const item = document.createElement('li');
            const button = document.createElement('button');
            button.type = 'button';
            button.dataset.store = pathElementOf(store);
            button.textContent = store.name + (store.isLocal ? ' (this computer)' : '');
            button.addEventListener('click', function () {
                openStore(pathElementOf(store), store.name);
            });
            item.appendChild(button);
            list.appendChild(item);
        });
    }

    // Runs one step of the page and shows its failure instead of losing it.
    async function guarded(step) {
        try {
            await step();
        } catch (error) {
            report(String(error.message || error));
        }
    }

    // An operation on the current folder whose answer is a list of results.
    function operation(path) {
        return guarded(async function () {
            report(resultsText(await requestJson(path)));
            await showFolder();
        });
    }

    function needsStore(step) {
        return function () {
            if (state.store === null)
                return report('Open a store first.');
            return step();
        };
    }

    function typedName() {
        return $('name-input').value.trim();
    }

    $('up').addEventListener('click', function () {
        if (state.store === null)
            return;
        if (state.folder.length === 0)
            return guarded(showRoots);
        state.folder.pop();
        return guarded(showFolder);
    });
    $('refresh').addEventListener('click', function () {
        return guarded(state.store === null ? showRoots : showFolder);
    });
    $('new-folder').addEventListener('click', needsStore(function () {
        if (!typedName())
            return report('Type the name of the new folder.');
        return operation('tqfile/newfolder/' + here() + '/' + encodeURIComponent(typedName()));
    }));
    $('new-file').addEventListener('click', needsStore(function () {
        if (!typedName())
            return report('Type the name of the new file.');
        return operation('tqfile/newfile/' + here() + '/' + encodeURIComponent(typedName()));
    }));
    $('rename').addEventListener('click', needsStore(function () {
        const selected = selectedNames();
        if (selected.length !== 1 || !typedName())
            return report('Select one entry and type its new name.');
        return operation('tqfile/rename/' + here() + '/' + encodeURIComponent(selected[0]) + ':' +
                         encodeURIComponent(typedName()));
    }));
    $('delete').addEventListener('click', needsStore(function () {
        const selected = selectedNames();
        if (selected.length === 0)
            return report('Select what to delete.');
        return operation('tqfile/delete/' + here() + '/' +
                         selected.map(encodeURIComponent).join('|'));
    }));
    $('info').addEventListener('click', needsStore(function () {
        const selected = selectedNames();
        if (selected.length === 0)
            return report('Select the entries to look at.');
        return guarded(async function () {
            const answer = await requestJson('tqfile/fileinfo/' + here() + '/' +
                                             selected.map(encodeURIComponent).join('|'));
            report(JSON.stringify(answer, null, 2));
        });
    }));
    // The agent opens local files and server files on the desktop and answers
    // with results; a browser without it receives the file and shows it.
    $('view').addEventListener('click', needsStore(function () {
        const selected = selectedNames();
        if (selected.length === 0)
            return report('Select the files to view.');
        const path = 'tqfile/view/' + here() + '/' + selected.map(encodeURIComponent).join('|');
        return guarded(async function () {
            const answer = await request(path);
            if (/json|javascript/.test(answer.type))
                report(resultsText(JSON.parse(answer.text)));
            else
                window.open(base + path, '_blank');
        });
    }));

    // Server files come as downloads, which the agent saves in the download folder.
    $('download').addEventListener('click', needsStore(function () {
        const selected = selectedNames();
        if (selected.length === 0)
            return report('Select the files to download.');
        selected.forEach(function (name) {
            const link = document.createElement('a');
            link.href = base + 'tqfile/get/' + here() + '/' + encodeURIComponent(name);
            link.download = name;
            document.body.appendChild(link);
            link.click();
            link.remove();
        });
    }));

    // Server files open in a desktop application through the agent, which
    // sends every save back; without the agent nothing answers.
    $('edit').addEventListener('click', needsStore(function () {
        const selected = selectedNames();
        if (selected.length === 0)
            return report('Select the files to edit.');
        return operation('tqfile/localedit/' + here() + '/' +
                         selected.map(encodeURIComponent).join('|'));
    }));

    // Copy and move between this computer's folders and the server's stores,
    // either way: "<root or store>[/<folder>...]" as typed is the destination.
    function transfer(kind) {
        return needsStore(function () {
            const selected = selectedNames();
            const destination = $('destination-input').value.trim().split('/')
                .filter(function (part) { return part !== ''; });
            if (selected.length === 0 || destination.length === 0)
                return report('Select the files and type where they go.');
            return operation('tqfile/' + kind + '/' + here() + '/' +
                             selected.map(encodeURIComponent).join('|') + ':/' +
                             joined(destination));
        });
    }
    $('copy').addEventListener('click', transfer('copy'));
    $('move').addEventListener('click', transfer('move'));

    // Each chosen file is posted whole as the body of its own request.
    $('upload-input').addEventListener('change', needsStore(function () {
        const files = Array.from($('upload-input').files);
        $('upload-input').value = '';
        if (files.length === 0)
            return;
        return guarded(async function () {
            let results = [];
            for (const file of files) {
                const answer = await request(
                    'tqfile/put/' + here() + '/' + encodeURIComponent(file.name),
                    { method: 'POST', body: file,
                      headers: { 'Content-Type': 'application/x-tqfile-put' } });
                results = results.concat(JSON.parse(answer.text));
            }
            report(resultsText(results));
            await showFolder();
        });
    }));

    document.body.dataset.busy = 'true';
    Promise.all([guarded(showStores), guarded(showRoots)]).then(function () {
        document.body.dataset.busy = state.running > 0 ? 'true' : 'false';
    });
})();
