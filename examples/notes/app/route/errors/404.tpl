<layout src="/app/layouts/main.tpl">
<block id="title">Not found · Notes</block>
<block id="content">
<h1 class="missing" id="missing">Nothing here</h1>
<p>There is no page at <code>{{.Req.Path}}</code>. The <a href="/notes">notes</a> are this way.</p>
<style>
.missing { color: #8b2e2e; }
</style>
</block>
</layout>
