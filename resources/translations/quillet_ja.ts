<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name>AboutDialog</name>
    <message>
        <source>About %1</source>
        <translation>%1 のバージョン情報</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
</context>
<context>
    <name>BrowserMainWindow</name>
    <message>
        <source>Secure connection</source>
        <translation>安全な接続</translation>
    </message>
    <message>
        <source>Secure connection with insecure content</source>
        <translation>安全でないコンテンツを含む安全な接続</translation>
    </message>
    <message>
        <source>Connection not secure</source>
        <translation>安全でない接続</translation>
    </message>
    <message>
        <source>Safe Mode</source>
        <translation>セーフ モード</translation>
    </message>
    <message>
        <source>The application is running in safe mode.
To disable safe mode, restart the application.</source>
        <translation>アプリケーションはセーフ モードで実行されています。
セーフ モードを解除するには、アプリケーションを再起動してください。</translation>
    </message>
</context>
<context>
    <name>BrowserToolbar</name>
    <message>
        <source>Back</source>
        <translation>戻る</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>進む</translation>
    </message>
    <message>
        <source>Secure connection</source>
        <translation>安全な接続</translation>
    </message>
    <message>
        <source>Secure connection with insecure content</source>
        <translation>安全でないコンテンツを含む安全な接続</translation>
    </message>
    <message>
        <source>Connection not secure</source>
        <translation>安全でない接続</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>最小化</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
</context>
<context>
    <name>CefHandler</name>
    <message>
        <source>Please connect to the Internet and try again.</source>
        <translation>インターネットに接続してから、もう一度お試しください。</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>再試行</translation>
    </message>
    <message>
        <source>Developer Tools</source>
        <translation>開発者ツール</translation>
    </message>
</context>
<context>
    <name>CertificateDialog</name>
    <message>
        <source>Certificate Information</source>
        <translation>証明書の情報</translation>
    </message>
    <message>
        <source>Issued to:</source>
        <translation>発行先:</translation>
    </message>
    <message>
        <source>Issued by:</source>
        <translation>発行者:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Valid from &lt;b&gt;%1&lt;/b&gt; to &lt;b&gt;%2&lt;/b&gt;</source>
        <translation>有効期間 &lt;b&gt;%1&lt;/b&gt; から &lt;b&gt;%2&lt;/b&gt; まで</translation>
    </message>
</context>
<context>
    <name>CertificateExceptionDialog</name>
    <message>
        <source>Untrusted Certificate</source>
        <translation>信頼されていない証明書</translation>
    </message>
    <message>
        <source>The server %1 presented a certificate that this computer does not trust. Accept it only if it is the certificate of your server.</source>
        <translation>サーバー %1 は、このコンピューターが信頼していない証明書を提示しました。お使いのサーバーの証明書である場合にのみ受け入れてください。</translation>
    </message>
    <message>
        <source>Issued to:</source>
        <translation>発行先:</translation>
    </message>
    <message>
        <source>Issued by:</source>
        <translation>発行者:</translation>
    </message>
    <message>
        <source>Valid from:</source>
        <translation>有効期間の開始:</translation>
    </message>
    <message>
        <source>Valid until:</source>
        <translation>有効期間の終了:</translation>
    </message>
    <message>
        <source>SHA-256 fingerprint:</source>
        <translation>SHA-256 フィンガープリント:</translation>
    </message>
    <message>
        <source>Trust this certificate for this server from now on?</source>
        <translation>今後、このサーバーでこの証明書を信頼しますか?</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>受け入れる</translation>
    </message>
    <message>
        <source>Reject</source>
        <translation>拒否</translation>
    </message>
</context>
<context>
    <name>ConfiguredHostAction</name>
    <message>
        <source>Open %1</source>
        <translation>%1 を開く</translation>
    </message>
</context>
<context>
    <name>EditNetwork</name>
    <message>
        <source>Edit Server</source>
        <translation>サーバーの編集</translation>
    </message>
    <message>
        <source>Use SSL</source>
        <translation>SSL を使用する</translation>
    </message>
    <message>
        <source>Automatically connect</source>
        <translation>自動的に接続する</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>名前:</translation>
    </message>
    <message>
        <source>Address:</source>
        <translation>アドレス:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>ユーザー名:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>パスワード:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>The address is invalid.</source>
        <translation>アドレスが無効です。</translation>
    </message>
</context>
<context>
    <name>FSLocalDeviceManager</name>
    <message>
        <source>Local Documents</source>
        <translation>ローカル ドキュメント</translation>
    </message>
    <message>
        <source>Local Music</source>
        <translation>ローカル ミュージック</translation>
    </message>
    <message>
        <source>Local Pictures</source>
        <translation>ローカル ピクチャ</translation>
    </message>
    <message>
        <source>Local Movies</source>
        <translation>ローカル ビデオ</translation>
    </message>
    <message>
        <source>Local Desktop</source>
        <translation>ローカル デスクトップ</translation>
    </message>
    <message>
        <source>Local %1:</source>
        <translation>ローカル ディスク %1:</translation>
    </message>
</context>
<context>
    <name>ManageHosts</name>
    <message>
        <source>Manage Servers</source>
        <translation>サーバーの管理</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>自動</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名前</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>サーバー</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>追加</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>編集</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>削除</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
</context>
<context>
    <name>SimpleTransferDialog</name>
    <message>
        <source>Downloading</source>
        <translation>ダウンロード中</translation>
    </message>
</context>
<context>
    <name>ThisApplication</name>
    <message>
        <source>Exit</source>
        <translation>終了</translation>
    </message>
    <message>
        <source>Manage Servers...</source>
        <translation>サーバーの管理...</translation>
    </message>
    <message>
        <source>About</source>
        <translation>バージョン情報</translation>
    </message>
    <message>
        <source>New Account</source>
        <translation>新しいアカウント</translation>
    </message>
    <message>
        <source>%1 on %2</source>
        <translation>%2 の %1</translation>
    </message>
    <message>
        <source>Are you sure you want to save your account on this computer?</source>
        <translation>このコンピューターにアカウントを保存しますか?</translation>
    </message>
    <message>
        <source>This account is already stored on this computer.</source>
        <translation>このアカウントは既にこのコンピューターに保存されています。</translation>
    </message>
    <message>
        <source>Log in failed. Invalid Username and/or Password.</source>
        <translation>ログインに失敗しました。ユーザー名またはパスワードが正しくありません。</translation>
    </message>
    <message>
        <source>Downloads</source>
        <translation>ダウンロード</translation>
    </message>
    <message>
        <source>Clear cache</source>
        <translation>キャッシュのクリア</translation>
    </message>
    <message>
        <source>In order to clear the cache, the application must be stopped and restarted. Continue?</source>
        <translation>キャッシュをクリアするには、アプリケーションを停止して再起動する必要があります。続行しますか?</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>クリア</translation>
    </message>
    <message>
        <source>Open downloads folder</source>
        <translation>ダウンロード フォルダーを開く</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>開く</translation>
    </message>
    <message>
        <source>%s - %s of %s</source>
        <translation>%s - %s / %s</translation>
    </message>
    <message>
        <source>%s - %s received</source>
        <translation>%s - %s 受信済み</translation>
    </message>
    <message>
        <source>%i hours, and %i minutes remaining - (%s/s)</source>
        <translation>残り %i 時間 %i 分 - (%s/s)</translation>
    </message>
    <message>
        <source>%i minutes, and %i seconds remaining - (%s/s)</source>
        <translation>残り %i 分 %i 秒 - (%s/s)</translation>
    </message>
    <message>
        <source>%i seconds remaining - (%s/s)</source>
        <translation>残り %i 秒 - (%s/s)</translation>
    </message>
    <message>
        <source>Downloading %1</source>
        <translation>%1 をダウンロードしています</translation>
    </message>
    <message>
        <source>Failed to download the update. Please check your network connection and try again.</source>
        <translation>更新プログラムをダウンロードできませんでした。ネットワーク接続を確認して、もう一度お試しください。</translation>
    </message>
</context>
<context>
    <name>exceptionFilter</name>
    <message>
        <source>The application has encountered a problem and will be closed.

A memory dump file has been created at
%1.

The information in this file is anonymous and will be treated as confidential.

Send this file to %2?</source>
        <translation>アプリケーションで問題が発生したため、終了します。

メモリ ダンプ ファイルが次の場所に作成されました:
%1

このファイルの情報は匿名で、機密として扱われます。

このファイルを %2 に送信しますか?</translation>
    </message>
</context>
</TS>
