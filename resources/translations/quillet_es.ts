<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>AboutDialog</name>
    <message>
        <source>About %1</source>
        <translation>Acerca de %1</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
</context>
<context>
    <name>BrowserMainWindow</name>
    <message>
        <source>Secure connection</source>
        <translation>Conexión segura</translation>
    </message>
    <message>
        <source>Secure connection with insecure content</source>
        <translation>Conexión segura con contenido no seguro</translation>
    </message>
    <message>
        <source>Connection not secure</source>
        <translation>Conexión no segura</translation>
    </message>
    <message>
        <source>Safe Mode</source>
        <translation>Modo seguro</translation>
    </message>
    <message>
        <source>The application is running in safe mode.
To disable safe mode, restart the application.</source>
        <translation>La aplicación se está ejecutando en modo seguro.
Para desactivar el modo seguro, reinicie la aplicación.</translation>
    </message>
</context>
<context>
    <name>BrowserToolbar</name>
    <message>
        <source>Back</source>
        <translation>Atrás</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>Adelante</translation>
    </message>
    <message>
        <source>Secure connection</source>
        <translation>Conexión segura</translation>
    </message>
    <message>
        <source>Secure connection with insecure content</source>
        <translation>Conexión segura con contenido no seguro</translation>
    </message>
    <message>
        <source>Connection not secure</source>
        <translation>Conexión no segura</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Actualizar</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Minimizar</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Lumeo: save the sign-on for this page</source>
        <translation>Lumeo: guardar el inicio de sesión de esta página</translation>
    </message>
</context>
<context>
    <name>CefHandler</name>
    <message>
        <source>Please connect to the Internet and try again.</source>
        <translation>Conéctese a Internet e inténtelo de nuevo.</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Reintentar</translation>
    </message>
    <message>
        <source>Developer Tools</source>
        <translation>Herramientas de desarrollo</translation>
    </message>
</context>
<context>
    <name>CertificateDialog</name>
    <message>
        <source>Certificate Information</source>
        <translation>Información del certificado</translation>
    </message>
    <message>
        <source>Issued to:</source>
        <translation>Emitido para:</translation>
    </message>
    <message>
        <source>Issued by:</source>
        <translation>Emitido por:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Valid from &lt;b&gt;%1&lt;/b&gt; to &lt;b&gt;%2&lt;/b&gt;</source>
        <translation>Válido desde el &lt;b&gt;%1&lt;/b&gt; hasta el &lt;b&gt;%2&lt;/b&gt;</translation>
    </message>
</context>
<context>
    <name>CertificateExceptionDialog</name>
    <message>
        <source>Untrusted Certificate</source>
        <translation>Certificado no fiable</translation>
    </message>
    <message>
        <source>The server %1 presented a certificate that this computer does not trust. Accept it only if it is the certificate of your server.</source>
        <translation>El servidor %1 ha presentado un certificado en el que este equipo no confía. Acéptelo solo si es el certificado de su servidor.</translation>
    </message>
    <message>
        <source>Issued to:</source>
        <translation>Emitido para:</translation>
    </message>
    <message>
        <source>Issued by:</source>
        <translation>Emitido por:</translation>
    </message>
    <message>
        <source>Valid from:</source>
        <translation>Válido desde:</translation>
    </message>
    <message>
        <source>Valid until:</source>
        <translation>Válido hasta:</translation>
    </message>
    <message>
        <source>SHA-256 fingerprint:</source>
        <translation>Huella digital SHA-256:</translation>
    </message>
    <message>
        <source>Trust this certificate for this server from now on?</source>
        <translation>¿Confiar en este certificado para este servidor a partir de ahora?</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Reject</source>
        <translation>Rechazar</translation>
    </message>
</context>
<context>
    <name>ConfiguredHostAction</name>
    <message>
        <source>Open %1</source>
        <translation>Abrir %1</translation>
    </message>
</context>
<context>
    <name>EditNetwork</name>
    <message>
        <source>Edit Server</source>
        <translation>Editar servidor</translation>
    </message>
    <message>
        <source>Use SSL</source>
        <translation>Usar SSL</translation>
    </message>
    <message>
        <source>Automatically connect</source>
        <translation>Conectar automáticamente</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nombre:</translation>
    </message>
    <message>
        <source>Address:</source>
        <translation>Dirección:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Nombre de usuario:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Contraseña:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>The address is invalid.</source>
        <translation>La dirección no es válida.</translation>
    </message>
</context>
<context>
    <name>FSLocalDeviceManager</name>
    <message>
        <source>Local Documents</source>
        <translation>Documentos locales</translation>
    </message>
    <message>
        <source>Local Music</source>
        <translation>Música local</translation>
    </message>
    <message>
        <source>Local Pictures</source>
        <translation>Imágenes locales</translation>
    </message>
    <message>
        <source>Local Movies</source>
        <translation>Vídeos locales</translation>
    </message>
    <message>
        <source>Local Desktop</source>
        <translation>Escritorio local</translation>
    </message>
    <message>
        <source>Local %1:</source>
        <translation>Disco local %1:</translation>
    </message>
</context>
<context>
    <name>FSLocalEditMonitor</name>
    <message>
        <source>%1 could not be saved to the server. The agent will try again.</source>
        <translation>No se pudo guardar %1 en el servidor. El agente lo volverá a intentar.</translation>
    </message>
</context>
<context>
    <name>FSTransferWindow</name>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Transferring files...</source>
        <translation>Transfiriendo archivos...</translation>
    </message>
</context>
<context>
    <name>ManageHosts</name>
    <message>
        <source>Manage Servers</source>
        <translation>Administrar servidores</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Servidor</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Agregar</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Editar</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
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
        <translation>Lumeo - Quillet/Escritorio</translation>
    </message>
    <message>
        <source>Please click on the field where you type in your username.</source>
        <translation>Haga clic en el campo donde escribe su nombre de usuario.</translation>
    </message>
    <message>
        <source>Next click on the field where you type in your password.</source>
        <translation>A continuación, haga clic en el campo donde escribe su contraseña.</translation>
    </message>
    <message>
        <source>Click on the button used to trigger the login.</source>
        <translation>Haga clic en el botón que inicia la sesión.</translation>
    </message>
    <message>
        <source>Enter your credentials for this site.</source>
        <translation>Introduzca sus credenciales para este sitio.</translation>
    </message>
    <message>
        <source>An error occurred and the information could not be saved.</source>
        <translation>Se produjo un error y no se pudo guardar la información.</translation>
    </message>
    <message>
        <source>The login information was saved successfully!</source>
        <translation>La información de inicio de sesión se guardó correctamente.</translation>
    </message>
    <message>
        <source>Login information for this site already exists - do you want to overwrite it?</source>
        <translation>Ya existe información de inicio de sesión para este sitio. ¿Desea sobrescribirla?</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Opciones</translation>
    </message>
    <message>
        <source>To view debug, choose 'Tools', then 'Extensions' from the Chrome menu.  Next, click '_generated_background_page.html' for this extension.  When the popup appears, click 'Console'.</source>
        <translation>Para ver la depuración, elija «Herramientas» y luego «Extensiones» en el menú de Chrome.  A continuación, haga clic en «_generated_background_page.html» de esta extensión.  Cuando aparezca la ventana, haga clic en «Consola».</translation>
    </message>
    <message>
        <source>Debug Mode</source>
        <translation>Modo de depuración</translation>
    </message>
    <message>
        <source>Bypass SSO Definitions</source>
        <translation>Omitir las definiciones SSO</translation>
    </message>
    <message>
        <source>Disable SSO</source>
        <translation>Desactivar SSO</translation>
    </message>
    <message>
        <source>Connected to %1</source>
        <translation>Conectado a %1</translation>
    </message>
    <message>
        <source>Remove This SSO</source>
        <translation>Quitar este SSO</translation>
    </message>
    <message>
        <source>Clear SSO</source>
        <translation>Borrar SSO</translation>
    </message>
    <message>
        <source>Credentials</source>
        <translation>Credenciales</translation>
    </message>
    <message>
        <source>Lumeo SSO Manager</source>
        <translation>Administrador SSO de Lumeo</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Estado</translation>
    </message>
    <message>
        <source>corvane Server</source>
        <translation>Servidor corvane</translation>
    </message>
    <message>
        <source>My SSO</source>
        <translation>Mis SSO</translation>
    </message>
    <message>
        <source>System SSO</source>
        <translation>SSO del sistema</translation>
    </message>
    <message>
        <source>SSO Name</source>
        <translation>Nombre del SSO</translation>
    </message>
    <message>
        <source>Trigger</source>
        <translation>Activador</translation>
    </message>
    <message>
        <source>Launch to Login Page:</source>
        <translation>Abrir la página de inicio de sesión:</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Configuración</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuar</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Listo</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Sí</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Admin Save</source>
        <translation>Guardar (administrador)</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Guardar</translation>
    </message>
    <message>
        <source>Please enter a name for this SSO</source>
        <translation>Introduzca un nombre para este SSO</translation>
    </message>
    <message>
        <source>Please do not use any special characters except - and _ in the name.</source>
        <translation>No use caracteres especiales en el nombre, excepto - y _.</translation>
    </message>
    <message>
        <source>Unable to retrieve SSO forms.</source>
        <translation>No se pueden obtener los formularios SSO.</translation>
    </message>
    <message>
        <source>Not Authenticated</source>
        <translation>No autenticado</translation>
    </message>
    <message>
        <source>Are you sure you want to clear the list?</source>
        <translation>¿Seguro que desea borrar la lista?</translation>
    </message>
    <message>
        <source>SSO is enabled</source>
        <translation>SSO está activado</translation>
    </message>
    <message>
        <source>SSO is disabled</source>
        <translation>SSO está desactivado</translation>
    </message>
    <message>
        <source>Performing SSO...</source>
        <translation>Realizando SSO...</translation>
    </message>
    <message>
        <source>Updating SSO from %1</source>
        <translation>Actualizando SSO desde %1</translation>
    </message>
    <message>
        <source>Please wait...</source>
        <translation>Espere...</translation>
    </message>
    <message>
        <source>SSO is currently disabled</source>
        <translation>SSO está desactivado en este momento</translation>
    </message>
    <message>
        <source>Usernames and passwords can be saved for websites.  If this is not the login page, navigate to it now and click Next.</source>
        <translation>Se pueden guardar nombres de usuario y contraseñas para los sitios web.  Si esta no es la página de inicio de sesión, vaya a ella ahora y haga clic en Siguiente.</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Siguiente</translation>
    </message>
    <message>
        <source>Enter your username</source>
        <translation>Introduzca su nombre de usuario</translation>
    </message>
    <message>
        <source>Enter your password</source>
        <translation>Introduzca su contraseña</translation>
    </message>
    <message>
        <source>You are not currently connected to a server.  You must be authenticated in order to use Lumeo.</source>
        <translation>No está conectado a ningún servidor.  Debe estar autenticado para usar Lumeo.</translation>
    </message>
    <message>
        <source>Enter a name for the site.</source>
        <translation>Introduzca un nombre para el sitio.</translation>
    </message>
    <message>
        <source>Your browser does not meet the minimum height requirements for Lumeo.  Please relaunch in portrait mode, or with a taller browser window.</source>
        <translation>Su navegador no cumple la altura mínima que requiere Lumeo.  Vuelva a abrirlo en modo vertical o con una ventana más alta.</translation>
    </message>
</context>
<context>
    <name>SimpleTransferDialog</name>
    <message>
        <source>Downloading</source>
        <translation>Descargando</translation>
    </message>
</context>
<context>
    <name>ThisApplication</name>
    <message>
        <source>Exit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>Manage Servers...</source>
        <translation>Administrar servidores...</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Acerca de</translation>
    </message>
    <message>
        <source>New Account</source>
        <translation>Cuenta nueva</translation>
    </message>
    <message>
        <source>%1 on %2</source>
        <translation>%1 en %2</translation>
    </message>
    <message>
        <source>Are you sure you want to save your account on this computer?</source>
        <translation>¿Está seguro de que desea guardar su cuenta en este equipo?</translation>
    </message>
    <message>
        <source>This account is already stored on this computer.</source>
        <translation>Esta cuenta ya está guardada en este equipo.</translation>
    </message>
    <message>
        <source>Log in failed. Invalid Username and/or Password.</source>
        <translation>Error al iniciar sesión. Nombre de usuario o contraseña no válidos.</translation>
    </message>
    <message>
        <source>Downloads</source>
        <translation>Descargas</translation>
    </message>
    <message>
        <source>Clear cache</source>
        <translation>Borrar caché</translation>
    </message>
    <message>
        <source>In order to clear the cache, the application must be stopped and restarted. Continue?</source>
        <translation>Para borrar la caché, la aplicación debe detenerse y reiniciarse. ¿Desea continuar?</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Borrar</translation>
    </message>
    <message>
        <source>Open downloads folder</source>
        <translation>Abrir la carpeta de descargas</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Abrir</translation>
    </message>
    <message>
        <source>%s - %s of %s</source>
        <translation>%s - %s de %s</translation>
    </message>
    <message>
        <source>%s - %s received</source>
        <translation>%s - %s recibidos</translation>
    </message>
    <message>
        <source>%i hours, and %i minutes remaining - (%s/s)</source>
        <translation>%i horas y %i minutos restantes - (%s/s)</translation>
    </message>
    <message>
        <source>%i minutes, and %i seconds remaining - (%s/s)</source>
        <translation>%i minutos y %i segundos restantes - (%s/s)</translation>
    </message>
    <message>
        <source>%i seconds remaining - (%s/s)</source>
        <translation>%i segundos restantes - (%s/s)</translation>
    </message>
    <message>
        <source>Downloading %1</source>
        <translation>Descargando %1</translation>
    </message>
    <message>
        <source>Failed to download the update. Please check your network connection and try again.</source>
        <translation>No se pudo descargar la actualización. Compruebe su conexión de red e inténtelo de nuevo.</translation>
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
        <translation>La aplicación ha encontrado un problema y se cerrará.

Se ha creado un archivo de volcado de memoria en
%1.

La información de este archivo es anónima y se tratará de forma confidencial.

¿Enviar este archivo a %2?</translation>
    </message>
</context>
<context>
    <name>DownloadItemWidget</name>
    <message>
        <source>Downloading</source>
        <translation>Descargando</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Canceled</source>
        <translation>Cancelado</translation>
    </message>
    <message>
        <source>Finished</source>
        <translation>Finalizado</translation>
    </message>
</context>
<context>
    <name>DownloadManager</name>
    <message>
        <source>Downloads</source>
        <translation>Descargas</translation>
    </message>
</context>
</TS>
