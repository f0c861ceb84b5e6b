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
    <message>
        <source>Lumeo: save the sign-on for this page</source>
        <translation>Lumeo: このページのサインオンを保存</translation>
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
    <name>FSLocalEditMonitor</name>
    <message>
        <source>%1 could not be saved to the server. The agent will try again.</source>
        <translation>%1 をサーバーに保存できませんでした。エージェントが再試行します。</translation>
    </message>
</context>
<context>
    <name>FSTransferWindow</name>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
    <message>
        <source>Transferring files...</source>
        <translation>ファイルを転送しています...</translation>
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
    <name>QObject</name>
    <message>
        <source>Lumeo</source>
        <translation>Lumeo</translation>
    </message>
    <message>
        <source>Lumeo - Quillet/Desktop</source>
        <translation>Lumeo - Quillet/デスクトップ</translation>
    </message>
    <message>
        <source>Please click on the field where you type in your username.</source>
        <translation>ユーザー名を入力するフィールドをクリックしてください。</translation>
    </message>
    <message>
        <source>Next click on the field where you type in your password.</source>
        <translation>次に、パスワードを入力するフィールドをクリックしてください。</translation>
    </message>
    <message>
        <source>Click on the button used to trigger the login.</source>
        <translation>ログインを実行するボタンをクリックしてください。</translation>
    </message>
    <message>
        <source>Enter your credentials for this site.</source>
        <translation>このサイトの資格情報を入力してください。</translation>
    </message>
    <message>
        <source>An error occurred and the information could not be saved.</source>
        <translation>エラーが発生したため、情報を保存できませんでした。</translation>
    </message>
    <message>
        <source>The login information was saved successfully!</source>
        <translation>ログイン情報を保存しました。</translation>
    </message>
    <message>
        <source>Login information for this site already exists - do you want to overwrite it?</source>
        <translation>このサイトのログイン情報は既に存在します。上書きしますか?</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>オプション</translation>
    </message>
    <message>
        <source>To view debug, choose 'Tools', then 'Extensions' from the Chrome menu.  Next, click '_generated_background_page.html' for this extension.  When the popup appears, click 'Console'.</source>
        <translation>デバッグを表示するには、Chrome のメニューから「ツール」、「拡張機能」の順に選択します。  次に、この拡張機能の「_generated_background_page.html」をクリックします。  ポップアップが表示されたら、「コンソール」をクリックします。</translation>
    </message>
    <message>
        <source>Debug Mode</source>
        <translation>デバッグ モード</translation>
    </message>
    <message>
        <source>Bypass SSO Definitions</source>
        <translation>SSO 定義を使用しない</translation>
    </message>
    <message>
        <source>Disable SSO</source>
        <translation>SSO を無効にする</translation>
    </message>
    <message>
        <source>Connected to %1</source>
        <translation>%1 に接続しています</translation>
    </message>
    <message>
        <source>Remove This SSO</source>
        <translation>この SSO を削除</translation>
    </message>
    <message>
        <source>Clear SSO</source>
        <translation>SSO をクリア</translation>
    </message>
    <message>
        <source>Credentials</source>
        <translation>資格情報</translation>
    </message>
    <message>
        <source>Lumeo SSO Manager</source>
        <translation>Lumeo SSO マネージャー</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状態</translation>
    </message>
    <message>
        <source>corvane Server</source>
        <translation>corvane サーバー</translation>
    </message>
    <message>
        <source>My SSO</source>
        <translation>個人の SSO</translation>
    </message>
    <message>
        <source>System SSO</source>
        <translation>システムの SSO</translation>
    </message>
    <message>
        <source>SSO Name</source>
        <translation>SSO 名</translation>
    </message>
    <message>
        <source>Trigger</source>
        <translation>トリガー</translation>
    </message>
    <message>
        <source>Launch to Login Page:</source>
        <translation>ログイン ページを開く:</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>続行</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>完了</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>はい</translation>
    </message>
    <message>
        <source>No</source>
        <translation>いいえ</translation>
    </message>
    <message>
        <source>Admin Save</source>
        <translation>管理者として保存</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Please enter a name for this SSO</source>
        <translation>この SSO の名前を入力してください</translation>
    </message>
    <message>
        <source>Please do not use any special characters except - and _ in the name.</source>
        <translation>名前には - と _ 以外の特殊文字を使用しないでください。</translation>
    </message>
    <message>
        <source>Unable to retrieve SSO forms.</source>
        <translation>SSO フォームを取得できません。</translation>
    </message>
    <message>
        <source>Not Authenticated</source>
        <translation>認証されていません</translation>
    </message>
    <message>
        <source>Are you sure you want to clear the list?</source>
        <translation>一覧をクリアしてもよろしいですか?</translation>
    </message>
    <message>
        <source>SSO is enabled</source>
        <translation>SSO は有効です</translation>
    </message>
    <message>
        <source>SSO is disabled</source>
        <translation>SSO は無効です</translation>
    </message>
    <message>
        <source>Performing SSO...</source>
        <translation>SSO を実行しています...</translation>
    </message>
    <message>
        <source>Updating SSO from %1</source>
        <translation>%1 から SSO を更新しています</translation>
    </message>
    <message>
        <source>Please wait...</source>
        <translation>お待ちください...</translation>
    </message>
    <message>
        <source>SSO is currently disabled</source>
        <translation>SSO は現在無効です</translation>
    </message>
    <message>
        <source>Usernames and passwords can be saved for websites.  If this is not the login page, navigate to it now and click Next.</source>
        <translation>Web サイトのユーザー名とパスワードを保存できます。  このページがログイン ページでない場合は、ログイン ページに移動してから [次へ] をクリックしてください。</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>次へ</translation>
    </message>
    <message>
        <source>Enter your username</source>
        <translation>ユーザー名を入力してください</translation>
    </message>
    <message>
        <source>Enter your password</source>
        <translation>パスワードを入力してください</translation>
    </message>
    <message>
        <source>You are not currently connected to a server.  You must be authenticated in order to use Lumeo.</source>
        <translation>現在サーバーに接続していません。  Lumeo を使用するには認証が必要です。</translation>
    </message>
    <message>
        <source>Enter a name for the site.</source>
        <translation>サイトの名前を入力してください。</translation>
    </message>
    <message>
        <source>Your browser does not meet the minimum height requirements for Lumeo.  Please relaunch in portrait mode, or with a taller browser window.</source>
        <translation>ブラウザーの高さが Lumeo の最小要件を満たしていません。  縦向きで起動し直すか、ブラウザー ウィンドウを高くしてください。</translation>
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
<context>
    <name>DownloadItemWidget</name>
    <message>
        <source>Downloading</source>
        <translation>ダウンロード中</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失敗</translation>
    </message>
    <message>
        <source>Canceled</source>
        <translation>キャンセル済み</translation>
    </message>
    <message>
        <source>Finished</source>
        <translation>完了</translation>
    </message>
</context>
<context>
    <name>DownloadManager</name>
    <message>
        <source>Downloads</source>
        <translation>ダウンロード</translation>
    </message>
</context>
</TS>
